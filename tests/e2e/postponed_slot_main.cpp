// kelvad with one more slot kind, for the whole-daemon tests: a trunk create
// for trunk 200 or above makes a "postponed" slot, whose release takes one
// second of the daemon's clock, as a slot that waits for its child process.

#include "core/loop/timer.h"
#include "daemon/kelvad_main.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

namespace {

class PostponedSlot : public Slot {
 public:
  bool IBeforeDestroy() override {
    release_.set(1000, &PostponedSlot::Released, this);
    return false;
  }
  const char* GetName() const override { return "postponed"; }

 private:
  void Released() { on_release(); }
  Timer release_;
};

class PostponedFactory : public SlotFactory {
 public:
  const char* GetName() const override { return "Postponed"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override {
    if (!params.is_trunk() || params.get_trunk().get_trunk().getValue() < 200) return nullptr;
    return new PostponedSlot;
  }
  void Query(LGCP::Resources&) override {}
};

PostponedFactory postponed;

}  // namespace

int main(int argc, char** argv) { return KelvadMain(argc, argv); }
