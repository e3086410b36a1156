#pragma once
// The component base of the class library: ownership (owned components are
// freed last to first with their owner), names and tags, the component state
// and free notification. Bound methods stand in for the library's method
// pointers: an object and a function, comparable by both.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

// A method bound to an object. Two are equal when both the object and the
// method are; an empty one is false.
template <class... Args>
struct TMethod {
  void* Data = nullptr;
  void (*Code)(void*, Args...) = nullptr;

  template <auto Member, class T>
  static TMethod Of(T* object) {
    return TMethod{object, &Thunk<Member, T>};
  }
  explicit operator bool() const { return Code != nullptr; }
  void operator()(Args... args) const {
    if (Code) Code(Data, args...);
  }
  bool operator==(const TMethod&) const = default;

 private:
  template <auto Member, class T>
  static void Thunk(void* data, Args... args) {
    (static_cast<T*>(data)->*Member)(args...);
  }
};

using TNotifyEvent = TMethod<TObject*>;

constexpr uint32_t csLoading = 0x01;
constexpr uint32_t csDesigning = 0x02;
constexpr uint32_t csDestroying = 0x04;

enum class TOperation { opInsert, opRemove };

// What can copy itself from another object of its kind.
class TStream;
class TFiler;

class TPersistent : public TObject {
 public:
  // Copies Source; the base asks Source to assign itself to this one and
  // throws when neither knows how.
  virtual void Assign(const TPersistent* source);
  // The properties an object streams itself (binary blocks by name).
  virtual void DefineProperties(TFiler& filer) {}

 protected:
  virtual bool AssignTo(TPersistent* dest) const { return false; }
};

// What DefineProperties tells: each binary property by name, with its reader,
// its writer and whether it has anything to write.
class TFiler {
 public:
  using TStreamProc = std::function<void(TStream&)>;
  virtual ~TFiler() = default;
  virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                                    bool hasData) = 0;
};

// The binary properties of an object as blocks by name: Write collects
// those that have data, Read hands each defined one its stored block (the
// others are left alone).
using TBinaryProperties = std::map<std::string, std::vector<uint8_t>>;
TBinaryProperties WriteBinaryProperties(TPersistent& object);
void ReadBinaryProperties(TPersistent& object, const TBinaryProperties& blocks);

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  TComponent* Components(int32_t index) const { return components_[index]; }
  uint32_t ComponentState() const { return state_; }
  void SetComponentState(uint32_t flags) { state_ |= flags; }
  void ClearComponentState(uint32_t flags) { state_ &= ~flags; }

  std::string Name;
  intptr_t Tag = 0;

  // The owned component of this name (ignoring case), else null.
  TComponent* FindComponent(const std::string& name) const;

  // The loading bracket of a builder: BeginLoading sets csLoading on the
  // component and everything it owns; the builder sets the properties;
  // EndLoading clears the flag and calls Loaded on each, in creation order.
  void BeginLoading();
  void EndLoading();
  // After the properties are set: the flag is already clear.
  virtual void Loaded() {}

  // Component will hear of this one's destruction (and this of Component's).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // The first steps of destruction, which the base destructor also takes: a
  // class whose Notification must still answer while its owned components go
  // calls both at the start of its own destructor.
  void Destroying();
  void DestroyComponents();

  // Told of components inserted into or removed from the owner, and of the
  // destruction of those that asked for free notification. The base passes
  // the news on to the owned components.
  virtual void Notification(TComponent* component, TOperation operation);
  friend class TControl;

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  uint32_t state_ = 0;
};

// A list of untyped pointers.
class TList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void* Items(int32_t i) const { return items_.at(i); }
  void SetItem(int32_t i, void* p) { items_.at(i) = p; }
  int32_t Add(void* p) {
    items_.push_back(p);
    return Count() - 1;
  }
  void Insert(int32_t i, void* p) { items_.insert(items_.begin() + i, p); }
  void Delete(int32_t i) { items_.erase(items_.begin() + i); }
  int32_t IndexOf(const void* p) const;
  int32_t Remove(const void* p);
  void Clear() { items_.clear(); }
  void Move(int32_t from, int32_t to);

 private:
  std::vector<void*> items_;
};

// A list of strings with an object each. OnChange fires once per change, or
// once per outermost update bracket that changed anything.
class TStrings : public TPersistent {
 public:
  virtual int32_t Count() const = 0;
  virtual std::string Strings(int32_t i) const = 0;
  virtual TObject* Objects(int32_t i) const = 0;
  virtual void Put(int32_t i, const std::string& s) = 0;
  virtual void PutObject(int32_t i, TObject* o) = 0;
  virtual void Insert(int32_t i, const std::string& s) = 0;
  virtual void InsertObject(int32_t i, const std::string& s, TObject* o) = 0;
  virtual void Delete(int32_t i) = 0;
  virtual void Clear() = 0;

  int32_t Add(const std::string& s) { return AddObject(s, nullptr); }
  int32_t AddObject(const std::string& s, TObject* o) {
    InsertObject(Count(), s, o);
    return Count() - 1;
  }
  // Ignoring case, as the library's text comparison does.
  virtual int32_t IndexOf(const std::string& s) const;
  int32_t IndexOfObject(const TObject* o) const;
  void Assign(const TPersistent* source) override;
  std::string Text() const;  // lines joined by line feeds

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void Changing();
  void Changed();

 private:
  int32_t updateCount_ = 0;
  bool changedInUpdate_ = false;
};

class TStringList : public TStrings {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  std::string Strings(int32_t i) const override { return items_.at(i).S; }
  TObject* Objects(int32_t i) const override { return items_.at(i).O; }
  void Put(int32_t i, const std::string& s) override;
  void PutObject(int32_t i, TObject* o) override;
  void Insert(int32_t i, const std::string& s) override { InsertObject(i, s, nullptr); }
  void InsertObject(int32_t i, const std::string& s, TObject* o) override;
  void Delete(int32_t i) override;
  void Clear() override;

 private:
  struct TItem {
    std::string S;
    TObject* O = nullptr;
  };
  std::vector<TItem> items_;
};

// Case-insensitive comparison of the library's text routines (ASCII letters).
bool SameText(const std::string& a, const std::string& b);
