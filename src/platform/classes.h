// Components: named objects owned by another component, and the event type of the controls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

namespace platform {
class LayoutProperty;
}

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner) : owner_(owner) {}
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string Name;

  TComponent* Owner() const { return owner_; }
  // Takes ownership; owned components are destroyed with their owner, newest first.
  TComponent& InsertComponent(std::unique_ptr<TComponent> component);
  TComponent* FindComponent(std::string_view name) const;
  const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }

  // Sets a property read from a stored layout; false when the class has no such property.
  virtual bool SetProperty(const platform::LayoutProperty& property);
  // Called once every property of the layout has been set.
  virtual void Loaded() {}

 protected:
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<std::unique_ptr<TComponent>> components_;
};
