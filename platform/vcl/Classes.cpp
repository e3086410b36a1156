#include "Classes.h"

#include <algorithm>

#include "Streams.h"

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Those who asked hear of the end first, then the owned components go,
  // last to first, and finally the owner lets go.
  Destroying();
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Destroying() {
  state_ |= csDestroying;
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    std::erase(other->freeNotifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* child = components_.back();
    RemoveComponent(child);
    delete child;
  }
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  Notification(component, TOperation::opRemove);
  std::erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  std::erase(freeNotifies_, component);
  std::erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
  for (int32_t i = ComponentCount() - 1; i >= 0; --i)
    if (i < ComponentCount()) components_[i]->Notification(component, operation);
}

#include <stdexcept>

void TPersistent::Assign(const TPersistent* source) {
  if (source && source->AssignTo(this)) return;
  throw std::invalid_argument("cannot assign");
}

namespace {

class TBinaryWriter final : public TFiler {
 public:
  TBinaryProperties Blocks;
  void DefineBinaryProperty(const std::string& name, const TStreamProc&, const TStreamProc& write,
                            bool hasData) override {
    if (!hasData || !write) return;
    TMemoryStream s;
    write(s);
    Blocks[name].assign(s.Memory(), s.Memory() + s.Size());
  }
};

class TBinaryReader final : public TFiler {
 public:
  explicit TBinaryReader(const TBinaryProperties& blocks) : blocks_(blocks) {}
  void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc&, bool) override {
    auto it = blocks_.find(name);
    if (it == blocks_.end() || !read) return;
    TMemoryStream s;
    s.Write(it->second.data(), static_cast<int32_t>(it->second.size()));
    s.Seek(0, 0);
    read(s);
  }

 private:
  const TBinaryProperties& blocks_;
};

}  // namespace

TBinaryProperties WriteBinaryProperties(TPersistent& object) {
  TBinaryWriter writer;
  object.DefineProperties(writer);
  return std::move(writer.Blocks);
}

void ReadBinaryProperties(TPersistent& object, const TBinaryProperties& blocks) {
  TBinaryReader reader(blocks);
  object.DefineProperties(reader);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->Name, name)) return c;
  return nullptr;
}

namespace {
void CollectOwned(TComponent* c, std::vector<TComponent*>& out) {
  out.push_back(c);
  for (int32_t i = 0; i < c->ComponentCount(); ++i) CollectOwned(c->Components(i), out);
}
}  // namespace

void TComponent::BeginLoading() {
  std::vector<TComponent*> all;
  CollectOwned(this, all);
  for (TComponent* c : all) c->SetComponentState(csLoading);
}

void TComponent::EndLoading() {
  std::vector<TComponent*> all;
  CollectOwned(this, all);
  // Creation order: owned components in the order they were made, the
  // owner before them.
  for (TComponent* c : all) c->ClearComponentState(csLoading);
  for (TComponent* c : all) c->Loaded();
}

int32_t TList::IndexOf(const void* p) const {
  auto it = std::find(items_.begin(), items_.end(), p);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

int32_t TList::Remove(const void* p) {
  const int32_t i = IndexOf(p);
  if (i >= 0) Delete(i);
  return i;
}

void TList::Move(int32_t from, int32_t to) {
  void* p = items_.at(from);
  Delete(from);
  Insert(to, p);
}

int32_t TStrings::IndexOf(const std::string& s) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Strings(i), s)) return i;
  return -1;
}

int32_t TStrings::IndexOfObject(const TObject* o) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Objects(i) == o) return i;
  return -1;
}

void TStrings::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStrings*>(source);
  if (!other) return TPersistent::Assign(source);
  BeginUpdate();
  Clear();
  for (int32_t i = 0; i < other->Count(); ++i) AddObject(other->Strings(i), other->Objects(i));
  EndUpdate();
}

std::string TStrings::Text() const {
  std::string out;
  for (int32_t i = 0; i < Count(); ++i) out += Strings(i) + "\n";
  return out;
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0 && changedInUpdate_) {
    changedInUpdate_ = false;
    OnChange(this);
  }
}

void TStrings::Changing() {
  if (updateCount_ == 0) OnChanging(this);
}

void TStrings::Changed() {
  if (updateCount_ > 0) {
    changedInUpdate_ = true;
    return;
  }
  OnChange(this);
}

void TStringList::Put(int32_t i, const std::string& s) {
  Changing();
  items_.at(i).S = s;
  Changed();
}

void TStringList::PutObject(int32_t i, TObject* o) {
  Changing();
  items_.at(i).O = o;
  Changed();
}

void TStringList::InsertObject(int32_t i, const std::string& s, TObject* o) {
  if (i < 0 || i > Count()) throw std::out_of_range("list index out of bounds");
  Changing();
  items_.insert(items_.begin() + i, TItem{s, o});
  Changed();
}

void TStringList::Delete(int32_t i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("list index out of bounds");
  Changing();
  items_.erase(items_.begin() + i);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}
