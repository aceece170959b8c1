// libtarnwick_dllcall: calls a library's procedure for Tarnwick's "-dll"
// with the system's C++ run-time and unwinder.
#include "installer/dll_call/dll_call.h"

#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "runtime/exceptions.h"
#include "runtime/guard.h"

namespace {

// Inside the handler: the texts Tarnwick reports, described as everywhere
// else in the system.  Only describing them can fail, for lack of memory.
void HandOver(TDllCallFailure onFailure, void* context) noexcept {
  try {
    const rtl::TExceptionText text = rtl::DescribeCurrentException();
    onFailure(context, text.ClassName.data(), text.ClassName.size(), text.Message.data(), text.Message.size());
  } catch (...) {
    constexpr std::u16string_view ClassName = u"EOutOfMemory", Message = u"Out of memory";
    onFailure(context, ClassName.data(), ClassName.size(), Message.data(), Message.size());
  }
}

}  // namespace

extern "C" [[gnu::visibility("default")]] bool TarnwickCallProcedure(void (*procedure)(), TDllCallFailure onFailure,
                                                                     void* context) noexcept {
  static_assert(std::is_same_v<decltype(&TarnwickCallProcedure), TDllCallProcedure>);
  try {
    procedure();
    return true;
  } catch (...) {
    try {
      rtl::PassForcedUnwind();
    } catch (...) {
      // Only the unwind of the ending thread comes back out.
      std::exit(0);
    }
    HandOver(onFailure, context);
    return false;
  }
}
