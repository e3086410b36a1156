#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> events;

struct TProbe : TComponent {
  TProbe(TComponent* owner, std::string name) : TComponent(owner) { Name = std::move(name); }
  ~TProbe() override {
    Destroying();
    DestroyComponents();
    events.push_back("free " + Name);
  }
  void Notification(TComponent* c, TOperation op) override {
    events.push_back(Name + (op == TOperation::opInsert ? " +" : " -") + c->Name);
    TComponent::Notification(c, op);
  }
};

}  // namespace

TEST(Component, OwnedComponentsAreFreedLastToFirstAndWatchersHear) {
  events.clear();
  auto* owner = new TProbe(nullptr, "owner");
  new TProbe(owner, "a");
  auto* b = new TProbe(owner, "b");
  TProbe watcher(nullptr, "watcher");
  b->FreeNotification(&watcher);
  EXPECT_EQ(owner->ComponentCount(), 2);
  events.clear();
  delete owner;
  EXPECT_EQ(events, (std::vector<std::string>{"owner -b", "b -b", "a -b", "watcher -b", "free b",
                                              "owner -a", "a -a", "free a", "free owner"}));
  TNotifyEvent none;
  EXPECT_FALSE(none);
}
