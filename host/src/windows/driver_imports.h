// On Windows the driver takes MessageBoxA from user32.dll and Sleep from
// kernel32.dll. The host stand-in answers both itself, as libhostcomm.so does
// on Linux: a message box is recorded and logged and answered with OK at
// once, a pause is taken on the host's clock. Without this a box would wait
// for a user and a pause would stop the virtual clock's world for real time.
#pragma once

namespace hostcomm {

// While one lives, user32's MessageBoxA itself answers as the host's: a
// driver's DllMain runs inside LoadLibrary, before its imports can be
// pointed elsewhere.
class HostMessageBoxDuringLoad {
 public:
  HostMessageBoxDuringLoad();
  ~HostMessageBoxDuringLoad();
  HostMessageBoxDuringLoad(const HostMessageBoxDuringLoad&) = delete;
  HostMessageBoxDuringLoad& operator=(const HostMessageBoxDuringLoad&) = delete;

 private:
  void* target_ = nullptr;
  unsigned char saved_[5] = {};
};

// Points the loaded module's imports of MessageBoxA (user32.dll) and Sleep
// (kernel32.dll) at the host's. False when the module's import table could
// not be changed.
bool RedirectDriverImports(void* module);

}  // namespace hostcomm
