/*
 * Maps engine type names to tables of engine entry points and keeps those tables for the life of
 * the process. Each of the 28 fixed types is either built in, with the emulator table filled
 * in-process, or served by a module that is loaded and resolved on its first request under one
 * re-entrant process-wide lock. Once a table is marked ready it is read without the lock.
 * Per-entry methods generated from the entry list look the table up on every call and reach the
 * entry through its route. InitRegistry creates the lock and then the registry, and DoneRegistry
 * destroys them in the reverse order, which frees every loaded module.
 */
#include "crypto/engine_registry.h"

#include <array>
#include <memory>
#include <string_view>

#include "crypto/builtin_table.h"
#include "crypto/debug_log.h"
#include "crypto/engine_route.h"
#include "crypto/module_loader.h"
#include "crypto/process_state.h"
#include "platform/modules.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "runtime/exceptions.h"
#include "runtime/guard.h"

namespace selvane {

// One engine type: its code, its exact (case-sensitive) name and the module
// file and registry fields that serve it; built-in types have no module.
struct TCryptoCollections::TEngineType {
  // EngineTypeNameByCode searches by this code; codes run 1 to 28 but are matched by a linear
  // search, not by index.
  Integer Code;
  std::u16string_view Name;
  const char16_t* ModuleFile;
  // Null for built-in types. Codes 8 and 9 share the Garnet handle and table, so either name loads
  // the same single module.
  NativeUInt TCryptoCollections::*DLLHandle;
  TStoredTable TCryptoCollections::*Functions;
};

// The engine types by code; the module file comes with the registry fields
// (SELVANE_ENGINE_MODULES).
#define SELVANE_MODULE_TYPE(Prefix)                                      \
  TCryptoCollections::F##Prefix##_File, &TCryptoCollections::F##Prefix##_DLLHandle, \
      &TCryptoCollections::F##Prefix##_Functions
// Every built-in type points at the one emulator table, so codes 1, 2 and 21 all yield the same
// table.
#define SELVANE_BUILTIN_TYPE nullptr, nullptr, &TCryptoCollections::FEmulators_Functions

// The table is a function-local static, so the pointers FindEngineType returns stay valid for the
// whole program.
const std::array<TCryptoCollections::TEngineType, 28>& TCryptoCollections::EngineTypes() {
  static constexpr std::array<TEngineType, 28> Types = {{
      {1, u"Emulation/1.0", SELVANE_BUILTIN_TYPE},
      {2, u"Emulation/2.0", SELVANE_BUILTIN_TYPE},
      {3, u"Amber/4.0", SELVANE_MODULE_TYPE(Amber4)},
      {4, u"Brightline Crypto/2.35", SELVANE_MODULE_TYPE(Brightline235)},
      {5, u"Corvel-W/4", SELVANE_MODULE_TYPE(Corvel4)},
      {6, u"Dunmark 1.1", SELVANE_MODULE_TYPE(Dunmark)},
      {7, u"Orison COM/2.2", SELVANE_MODULE_TYPE(Orison22)},
      {8, u"Garnet CSP/1.1", SELVANE_MODULE_TYPE(Garnet)},
      {9, u"System Crypto API 2.0", SELVANE_MODULE_TYPE(Garnet)},
      {10, u"D-Mark v2.x", SELVANE_MODULE_TYPE(Dunmark2x)},
      {11, u"D-Mark v1.34 (PSE)", SELVANE_MODULE_TYPE(DunmarkWin)},
      {12, u"Isle Guard", SELVANE_MODULE_TYPE(Isle)},
      {13, u"Jasper SSL", SELVANE_MODULE_TYPE(Jasper)},
      {14, u"Keyline-K (c) Kestrel JSC.", SELVANE_MODULE_TYPE(Kestrel)},
      {15, u"Lumen Crypto Engine", SELVANE_MODULE_TYPE(Lumen)},
      {16, u"Morrow-C", SELVANE_MODULE_TYPE(MorrowC)},
      {17, u"Nimbus CSP", SELVANE_MODULE_TYPE(Nimbus)},
      {18, u"Orison 32x", SELVANE_MODULE_TYPE(Orison3x)},
      {19, u"Pinnacle-C", SELVANE_MODULE_TYPE(PinnacleC)},
      {20, u"QuillSSL", SELVANE_MODULE_TYPE(QuillSSL)},
      {21, u"Emulation/1.0", SELVANE_BUILTIN_TYPE},  // a second code, no type of its own
      {22, u"SMS", SELVANE_MODULE_TYPE(SMS)},
      {23, u"Password", SELVANE_MODULE_TYPE(PASS)},
      {24, u"Token Pass", SELVANE_MODULE_TYPE(TokenPass)},
      {25, u"Orison 33x", SELVANE_MODULE_TYPE(Orison33)},
      {26, u"Rune Token", SELVANE_MODULE_TYPE(RuneToken)},
      {27, u"Tally Control", SELVANE_MODULE_TYPE(Tally)},
      {28, u"mySigner", SELVANE_MODULE_TYPE(MySigner)},
  }};
  return Types;
}

#undef SELVANE_BUILTIN_TYPE
#undef SELVANE_MODULE_TYPE

const TCryptoCollections::TEngineType* TCryptoCollections::FindEngineType(
    const string& aEngineType) {
  // An empty name matches no type and is refused before any scan.
  if (aEngineType.empty()) return nullptr;
  for (const TEngineType& type : EngineTypes()) {
    // The first exact match wins, so "Emulation/1.0" always resolves to code 1 and code 21 is
    // never found by name.
    if (type.Name == aEngineType) return &type;
  }
  return nullptr;
}

string EngineTypeNameByCode(Integer aCode) {
  for (const auto& type : TCryptoCollections::EngineTypes()) {
    if (type.Code == aCode) return string(type.Name);
  }
  // An unknown code, such as 0 or 29, gives an empty name, which the caller treats as no type.
  return {};
}

// --- tables ---------------------------------------------------------------

namespace {

// Marks a module load under way for the time of one scope.
class TLoadingMark {
 public:
  // The flag is set on construction and cleared in the destructor, so it is reset even when the
  // load throws.
  explicit TLoadingMark(bool& aMark) : FMark(aMark) { FMark = true; }
  ~TLoadingMark() { FMark = false; }
  TLoadingMark(const TLoadingMark&) = delete;
  TLoadingMark& operator=(const TLoadingMark&) = delete;

 private:
  bool& FMark;
};

}  // namespace

bool TCryptoCollections::FunctionsReady(const TCryptEngineFunctions& aTable) {
  // Only the first RequiredEntryCount entries must be present; the rest are optional and may stay
  // null without blocking readiness.
  for (std::size_t i = 0; i < RequiredEntryCount; ++i) {
    if (EntrySlot(aTable, EntryInfos[i]) == nullptr) return false;
  }
  return true;
}

void TCryptoCollections::LoadFunctionsByName(NativeUInt aModule, TCryptEngineFunctions& aTable) {
  for (const TEntryInfo& info : EntryInfos) {
    // Every slot is overwritten from the symbol of its name, including the optional ones.
    SetEntrySlot(aTable, info, platform::ModuleSymbol(aModule, info.Name));
  }
}

bool TCryptoCollections::FillBuiltinFunctions() {
  // The lock stops two threads filling the shared emulator table at once.
  std::lock_guard lock(RegistryLock());
  TStoredTable& stored = FEmulators_Functions;
  if (!stored.bReady.load(std::memory_order_relaxed)) {
    FillEmulatorFunctions(stored.Functions);
    // This release store pairs with the acquire load in GetFunctionsForEngineType. An incomplete
    // table stays unready and is refilled on a later call.
    if (FunctionsReady(stored.Functions)) stored.bReady.store(true, std::memory_order_release);
  }
  return stored.bReady.load(std::memory_order_relaxed);
}

bool TCryptoCollections::LoadCryptFunctions_inlock(const char16_t* aModuleFile,
                                                   NativeUInt& aModuleHandle,
                                                   TStoredTable& aStoredTable) {
  // A nonzero handle means the module is already held, so only the table's readiness is checked
  // again.
  if (aModuleHandle == 0) {
    // The host's debug callback runs while the module loads, on this thread
    // and under this (re-entrant) lock; if it asks for the same module
    // again, that request fails instead of loading it within itself.
    if (aStoredTable.bLoading) return false;
    {
      // Cleared however the load ends.
      const TLoadingMark loading(aStoredTable.bLoading);
      // The handle is written straight into the registry's field, which ReleaseModules_inlock
      // later frees.
      aModuleHandle = SelvaneLoadLibrary(aModuleFile);
    }
    if (aModuleHandle == 0) {
      DebugLog(u"LoadCryptFunctions - can not load library " + string(aModuleFile));
      return false;
    }
  }
  // A loaded module that lacks a required entry still returns true with the table unready; its
  // symbols are then resolved again on every later request.
  if (!aStoredTable.bReady.load(std::memory_order_relaxed)) {
    LoadFunctionsByName(aModuleHandle, aStoredTable.Functions);
    if (FunctionsReady(aStoredTable.Functions)) {
      aStoredTable.bReady.store(true, std::memory_order_release);
    }
  }
  return true;
}

const TCryptEngineFunctions* TCryptoCollections::GetFunctionsForEngineType(
    const string& aEngineType) {
  if (aEngineType.empty()) return nullptr;
  // Any exception raised during lookup or loading answers null.
  return rtl::Guarded<const TCryptEngineFunctions*>(nullptr, [&]() -> const TCryptEngineFunctions* {
    const TEngineType* type = FindEngineType(aEngineType);
    bool ready = false;
    if (type != nullptr) {
      TStoredTable& stored = this->*type->Functions;
      // A ready table never changes again, so it is read without the lock.
      if (stored.bReady.load(std::memory_order_acquire)) return &stored.Functions;
      if (type->ModuleFile == nullptr) {
        ready = FillBuiltinFunctions();
      } else {
        // The caller takes the lock here, because the _inlock suffix means
        // LoadCryptFunctions_inlock expects it to be held.
        std::lock_guard lock(RegistryLock());
        if (!LoadCryptFunctions_inlock(type->ModuleFile, this->*type->DLLHandle, stored)) {
          return nullptr;
        }
        // A relaxed load is enough here, because the store it reads was made under the same lock.
        ready = stored.bReady.load(std::memory_order_relaxed);
      }
      if (ready) return &stored.Functions;
    }
    DebugLog(u"GetFunctionsForEngineType - Functions not Ready for " + aEngineType);
    return nullptr;
  });
}

// --- lifetime ---------------------------------------------------------------

TCryptoCollections::TCryptoCollections() = default;

TCryptoCollections::~TCryptoCollections() {
  // Releasing logs through the host's callback; a destructor cannot pass a
  // cancelled thread's unwind on.
  const platform::TCancellationHold hold;
  // Holding the lock keeps any concurrent load from racing the release.
  std::lock_guard lock(RegistryLock());
  ReleaseModules_inlock();
}

void TCryptoCollections::ReleaseModules_inlock() {
  // Not quite the field order: Dunmark2x goes before MorrowC.
  static constexpr std::array<NativeUInt TCryptoCollections::*, 24> ReleaseOrder = {
      &TCryptoCollections::FAmber4_DLLHandle,     &TCryptoCollections::FBrightline235_DLLHandle,
      &TCryptoCollections::FCorvel4_DLLHandle,    &TCryptoCollections::FDunmark_DLLHandle,
      &TCryptoCollections::FOrison22_DLLHandle,   &TCryptoCollections::FGarnet_DLLHandle,
      &TCryptoCollections::FDunmarkWin_DLLHandle, &TCryptoCollections::FIsle_DLLHandle,
      &TCryptoCollections::FJasper_DLLHandle,     &TCryptoCollections::FKestrel_DLLHandle,
      &TCryptoCollections::FLumen_DLLHandle,      &TCryptoCollections::FDunmark2x_DLLHandle,
      &TCryptoCollections::FMorrowC_DLLHandle,    &TCryptoCollections::FNimbus_DLLHandle,
      &TCryptoCollections::FOrison3x_DLLHandle,   &TCryptoCollections::FPinnacleC_DLLHandle,
      &TCryptoCollections::FQuillSSL_DLLHandle,   &TCryptoCollections::FSMS_DLLHandle,
      &TCryptoCollections::FPASS_DLLHandle,       &TCryptoCollections::FTokenPass_DLLHandle,
      &TCryptoCollections::FOrison33_DLLHandle,   &TCryptoCollections::FRuneToken_DLLHandle,
      &TCryptoCollections::FTally_DLLHandle,      &TCryptoCollections::FMySigner_DLLHandle,
  };
  for (auto field : ReleaseOrder) {
    NativeUInt& handle = this->*field;
    // A zero handle marks a module that was never loaded.
    if (handle == 0) continue;
    // Each release is guarded, so one failing module does not stop the others from being freed.
    // SelvaneFreeLibrary writes back whatever handle is still found loaded under that file name.
    rtl::Guarded([&] { SelvaneFreeLibrary(handle); });
  }
}

Pointer TCryptoCollections::InitCryptoEngine(const char16_t* EngineType,
                                             const TCryptEngineFunctions** aTable) {
  const string type = platform::WideFrom(EngineType);
  const TCryptEngineFunctions* table = GetFunctionsForEngineType(type);
  if (table == nullptr) {
    DebugLog(u"InitCryptoEngine - Can not GetFunctionsForEngineType " + type);
    return nullptr;
  }
  // The engine receives the caller's original wide name, not the converted copy.
  Pointer engine = table->GetCryptObj(const_cast<PWideChar>(EngineType));
  if (engine == nullptr) DebugLog(u"InitCryptoEngine - Can not GetCryptObj " + type);
  // The table is handed out even when GetCryptObj fails; when the lookup fails, *aTable is left
  // untouched.
  if (aTable != nullptr) *aTable = table;
  return engine;
}

Integer TCryptoCollections::GetCryptoEngineStatus(const char16_t* EngineType) {
  // Asking for the status loads the type's module if needed. The answer is 1 only when a ready
  // table results.
  return GetFunctionsForEngineType(platform::WideFrom(EngineType)) != nullptr ? 1 : 0;
}

void TCryptoCollections::DoneCryptoEngine(Pointer aEngine, const string& aEngineType) {
  // A nil engine returns before any lookup, and an unknown or unready type does nothing.
  if (aEngine == nullptr) return;
  if (const TCryptEngineFunctions* table = GetFunctionsForEngineType(aEngineType)) {
    table->DoneEngine(aEngine);
  }
}

Integer TCryptoCollections::CheckEngineCompatibles(const char16_t* EngineType1,
                                                   const char16_t* EngineType2) {
  if (EngineType1 == nullptr || EngineType2 == nullptr) return 0;
  const string type1 = platform::WideFrom(EngineType1);
  const string type2 = platform::WideFrom(EngineType2);
  // Equal names answer 1 without loading anything, even when neither name is a known type.
  if (type1 == type2) return 1;
  const TCryptEngineFunctions* table1 = GetFunctionsForEngineType(type1);
  const TCryptEngineFunctions* table2 = GetFunctionsForEngineType(type2);
  if (table1 == nullptr || table2 == nullptr) return 0;
  if (table1->CheckCompatibles == nullptr || table2->CheckCompatibles == nullptr) return 0;
  // A module that raises here answers "not compatible".
  return rtl::Guarded(0, [&] {
    if (table1->CheckCompatibles(const_cast<PWideChar>(EngineType2)) != 1) return 0;
    return table2->CheckCompatibles(const_cast<PWideChar>(EngineType1)) == 1 ? 1 : 0;
  });
}

// --- the per-entry methods ------------------------------------------------

// A nil engine answers without a lookup; otherwise the table is looked up
// anew and the entry reached by its route (engine_route.h).
#define SELVANE_REGISTRY_METHOD_Life(No, Name, Result, Params, Args)
// Life entries generate no method. Call entries look the table up only for a non-nil engine, and a
// null table then reaches the route's failure answer.
#define SELVANE_REGISTRY_METHOD_Call(No, Name, Result, Params, Args)                          \
  Result TCryptoCollections::Name SELVANE_PARAMS_WITH(Params, Pointer aEngine,                \
                                                      const string& aEngineType) {            \
    const TCryptEngineFunctions* table =                                                     \
        aEngine != nullptr ? GetFunctionsForEngineType(aEngineType) : nullptr;               \
    return TRoute<TEntryNo::Name>::Call<Result> SELVANE_ARGS_WITH(                           \
        Args, table, aEngine, &TCryptEngineFunctions::Name);                                 \
  }
// Each line of the entry list expands through the macro chosen by its Kind.
#define SELVANE_ENTRY(No, Name, Result, Presence, Target, Kind, Params, Args) \
  SELVANE_REGISTRY_METHOD_##Kind(No, Name, Result, Params, Args)
#include "crypto/engine_entries.def"
#undef SELVANE_REGISTRY_METHOD_Life
#undef SELVANE_REGISTRY_METHOD_Call

// --- process-wide state ---------------------------------------------------

namespace {
// constinit gives the holders storage before any dynamic initialisation runs; the objects inside
// exist only between InitRegistry and DoneRegistry.
constinit TProcessState<std::recursive_mutex> GRegistryLock;
constinit TProcessState<TCryptoCollections> GCryptoCollections;
}  // namespace

std::recursive_mutex& RegistryLock() { return *GRegistryLock; }

void InitRegistry() {
  // The lock is created first because the registry's destructor and loads use it.
  GRegistryLock.emplace();
  GCryptoCollections.emplace();
}

void DoneRegistry() {
  // The registry is reset first, because its destructor takes RegistryLock, which must still
  // exist.
  GCryptoCollections.reset();
  GRegistryLock.reset();
}

TCryptoCollections& CryptoCollections() {
  // Not there before start-up, nor once shut-down has begun (a debug
  // callback may call back in while the registry releases its modules).
  if (!GCryptoCollections) throw rtl::Exception(u"The engine registry is not available");
  return *GCryptoCollections;
}

}  // namespace selvane
