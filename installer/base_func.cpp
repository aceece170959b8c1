#include "installer/base_func.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "installer/dll_call/dll_call.h"
#include "installer/pel_sys_tools.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/text.h"
#include "runtime/guard.h"

namespace tarnwick {

namespace {

using TProcedure = void (*)();

// The reference to the loaded library, given back when it goes out of scope.
class TLoadedLibrary {
 public:
  explicit TLoadedLibrary(const string& name) : FModule(platform::LoadModule(name)) {}
  ~TLoadedLibrary() {
    if (Loaded()) platform::FreeModule(FModule);
  }
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

  bool Loaded() const { return platform::IsValidModule(FModule); }
  platform::ModuleHandle Handle() const { return FModule; }

 private:
  const platform::ModuleHandle FModule;
};

// The function of that name that the library defines itself; nullptr for a
// missing name and for a data symbol (calling one would jump into data).
TProcedure FindProcedure(const TLoadedLibrary& library, const string& funcName) {
  const std::string name = platform::WideToMultiByte(platform::CodePageAnsi, funcName);
  if (name.find('\0') != std::string::npos) return nullptr;  // never cut short
  void* address = platform::ModuleSymbol(library.Handle(), name.c_str());
  if (address == nullptr || !platform::IsFunctionSymbol(address)) return nullptr;
  return reinterpret_cast<TProcedure>(address);
}

// The helper's file name, and the way from the installed program's
// directory to the helper's, fixed at configure time
// (installer/CMakeLists.txt).
constexpr std::u16string_view DllCallFileName = u"" TARNWICK_DLLCALL_FILE;
constexpr std::u16string_view DllCallFromProgramDir = u"" TARNWICK_DLLCALL_FROM_PROGRAM_DIR;

// Copies what the helper hands over; a copy that finds no memory leaves
// none.
void CopyFailure(void* context, const char16_t* className, std::size_t classNameLength, const char16_t* message,
                 std::size_t messageLength) noexcept {
  rtl::Guarded([&] {
    *static_cast<std::optional<rtl::TExceptionText>*>(context) =
        rtl::TExceptionText{string(className, classNameLength), string(message, messageLength)};
  });
}

// The procedure's caller: the helper library (installer/dll_call), loaded
// by path from where the installation puts it, else from beside the program
// (a build tree); never through the loader's search.
class TDllCall {
 public:
  // Raises EBaseFuncError when the helper cannot be found or loaded.
  TDllCall() {
    const string program = OwnExePath();
    if (program.empty())
      throw EBaseFuncError(u"Can't find helper library " + string(DllCallFileName) +
                           u": the program's own path is unknown");
    const string programDir = platform::ExtractFileDir(program);
    const string directories[] = {FullPathName(programDir + platform::PathDelim + string(DllCallFromProgramDir)),
                                  programDir};
    for (const string& directory : directories) {
      const string path = directory + platform::PathDelim + string(DllCallFileName);
      FHelper.emplace(path);
      if (FHelper->Loaded())
        FCall = reinterpret_cast<TDllCallProcedure>(platform::ModuleSymbol(FHelper->Handle(), DllCallProcedureSymbol));
      else if (platform::GetLastError() == platform::ErrorModuleNotFound)
        continue;
      if (FCall == nullptr)
        throw EBaseFuncError(u"Can't load helper library " + path + u": " + platform::LastErrorText());
      return;
    }
    throw EBaseFuncError(u"Can't find helper library " + string(DllCallFileName) + u" in " + directories[0] +
                         u" or " + directories[1]);
  }

  // Calls the procedure: the texts of what it raised, none when it returned.
  std::optional<rtl::TExceptionText> Call(TProcedure procedure) const {
    std::optional<rtl::TExceptionText> failure;
    if (!FCall(procedure, &CopyFailure, &failure) && !failure) throw rtl::EOutOfMemory();
    return failure;
  }

 private:
  std::optional<TLoadedLibrary> FHelper;
  TDllCallProcedure FCall = nullptr;
};

}  // namespace

void CallSimpleFunction(const string& dllName, const string& funcName) {
  std::optional<TLoadedLibrary> library;
  // The texts are copied while the library is loaded: the exception object,
  // its type name and its message may all live in the library.
  std::optional<rtl::TExceptionText> failure;
  rtl::GuardedOr(
      [&] {
        if (platform::Trim(dllName).empty()) throw EBaseFuncError(u"DLLName is empty");
        if (platform::Trim(funcName).empty()) throw EBaseFuncError(u"FuncName is empty");
        library.emplace(dllName);
        if (!library->Loaded()) throw EBaseFuncError(u"Can't load library");
        const TProcedure procedure = FindProcedure(*library, funcName);
        if (procedure == nullptr) throw rtl::Exception(u"Can't load function");
        failure = TDllCall().Call(procedure);
        return true;
      },
      [&] {
        failure = rtl::DescribeCurrentException();
        return false;
      });
  // The handler has ended, so the exception object is destroyed: now the
  // library can go.
  library.reset();
  platform::FlushForeignOutput();
  if (failure)
    throw EBaseFuncError(u"Error on CallSimpleFunction; DLLName: " + dllName + u"; FuncName: " + funcName +
                         u"; " + failure->ClassName + u": " + failure->Message);
}

}  // namespace tarnwick
