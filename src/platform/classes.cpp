/*
 * Keeps the list of owned components: insertion, lookup by name, and destruction from the back.
 */
#include "platform/classes.h"

#include "platform/layout.h"

TComponent::~TComponent() {
  DestroyComponents();
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    components_.pop_back();
  }
}

TComponent& TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  components_.push_back(std::move(component));
  return *components_.back();
}

// Searches direct children only, not their own components; the first match wins, and no match
// gives null.
TComponent* TComponent::FindComponent(std::string_view name) const {
  for (const auto& c : components_) {
    if (c->Name == name) {
      return c.get();
    }
  }
  return nullptr;
}

bool TComponent::SetProperty(const platform::LayoutProperty& property) {
  return property.Name() == "Name";
}
