/*
 * Keeps a driver's message boxes and pauses inside the host by two means. While a
 * HostMessageBoxDuringLoad lives, the first bytes of MessageBoxA in user32 are a jump to the
 * host's function, which also catches calls made from DllMain. Afterwards RedirectDriverImports
 * walks the loaded module's import table and overwrites the slots for which Replacement has an
 * answer. The jump acts on the whole process, the slots only on that one module.
 */
#include "driver_imports.h"

#include <cstdint>
#include <cstring>

#include "host_notices.h"
#include "windows_api.h"

namespace hostcomm {
namespace {

int WINAPI HostMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return RecordMessageBox(text, caption, type);
}

void WINAPI HostSleep(DWORD milliseconds) { RecordSleep(milliseconds); }

constexpr size_t kJumpSize = 5;  // jmp rel32

// Code pages are normally not writable, so the protection is lifted for the copy and put back
// after it. The flush keeps the processor from running stale instructions.
bool WriteCode(void* at, const void* bytes, size_t n) {
  DWORD old = 0;
  if (!::VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(at, bytes, n);
  ::VirtualProtect(at, n, old, &old);
  ::FlushInstructionCache(::GetCurrentProcess(), at, n);
  return true;
}

bool WriteSlot(void** slot, void* value) {
  DWORD old = 0;
  if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = value;
  ::VirtualProtect(slot, sizeof *slot, old, &old);
  return true;
}

// DLL names are compared without regard to case, function names exactly. Null means that the
// import stays as the loader bound it.
void* Replacement(const char* dll, const char* name) {
  if (_stricmp(dll, "user32.dll") == 0 && std::strcmp(name, "MessageBoxA") == 0) {
    return reinterpret_cast<void*>(&HostMessageBox);
  }
  if (_stricmp(dll, "kernel32.dll") == 0 && std::strcmp(name, "Sleep") == 0) {
    return reinterpret_cast<void*>(&HostSleep);
  }
  return nullptr;
}

}  // namespace

HostMessageBoxDuringLoad::HostMessageBoxDuringLoad() {
  HMODULE user32 = ::LoadLibraryA("user32.dll");
  if (user32 == nullptr) return;
  void* target = reinterpret_cast<void*>(::GetProcAddress(user32, "MessageBoxA"));
  if (target == nullptr) return;
  uint8_t jump[kJumpSize] = {0xE9};
  // A rel32 jump counts from the instruction after it: with the target at 0x1000 and the host's
  // function at 0x3000 the distance is 0x3000 - 0x1005 = 0x1FFB.
  const auto from = reinterpret_cast<intptr_t>(target) + static_cast<intptr_t>(kJumpSize);
  const auto distance = static_cast<int32_t>(reinterpret_cast<intptr_t>(&HostMessageBox) - from);
  std::memcpy(jump + 1, &distance, sizeof distance);
  std::memcpy(saved_, target, kJumpSize);
  // Set only once the jump is in place, so the destructor restores nothing that was not changed.
  if (WriteCode(target, jump, kJumpSize)) target_ = target;
}

HostMessageBoxDuringLoad::~HostMessageBoxDuringLoad() {
  if (target_ != nullptr) WriteCode(target_, saved_, kJumpSize);
}

bool RedirectDriverImports(void* module) {
  auto* base = static_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module that imports nothing has nothing to redirect, which counts as success.
  if (imports.VirtualAddress == 0) return true;
  bool ok = true;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    const char* dll = reinterpret_cast<const char*>(base + d->Name);
    // Without the lookup table the names are gone once the loader has bound
    // the slots; the linker always writes it.
    if (d->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto** slots = reinterpret_cast<void**>(base + d->FirstThunk);
    // Both tables run in step: entry i of the lookup table names the function whose address is in
    // slot i.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      void* replacement = Replacement(dll, reinterpret_cast<const char*>(byName->Name));
      // A slot that cannot be written does not end the walk; the others are still redirected and
      // the result is false.
      if (replacement != nullptr && !WriteSlot(slots, replacement)) ok = false;
    }
  }
  return ok;
}

}  // namespace hostcomm
