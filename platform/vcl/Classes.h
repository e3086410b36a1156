#pragma once
// The component base of the class library: ownership (owned components are
// freed last to first with their owner), names and tags, the component state
// and free notification. Bound methods stand in for the library's method
// pointers: an object and a function, comparable by both.
#include <cstdint>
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

class TComponent : public TObject {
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

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  uint32_t state_ = 0;
};
