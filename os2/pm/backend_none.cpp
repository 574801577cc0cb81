// OS2_PM=none: there is no Presentation Manager, so WinInitialize fails.
#include "os2/pm/backend.h"

namespace os2::pm {

namespace {

class NoneBackend final : public Backend {
 public:
  explicit NoneBackend(std::string reason) : reason_(std::move(reason)) {}
  const char* Name() const override { return "none"; }
  bool Start(std::string& error) override {
    error = reason_;  // "" when OS2_PM asked for none: nothing to explain
    return false;
  }
  void Stop() override {}
  void Wait(Dialog&) override {}
  ULONG MessageBox(const MessageBoxRequest&) override { return MBID_ERROR; }
  void ShowHelp(const HelpWindowRequest&) override {}

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<Backend> MakeNoneBackend(std::string reason) { return std::make_unique<NoneBackend>(std::move(reason)); }

}  // namespace os2::pm
