#include "platform/last_error.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/text.h"

namespace platform {

namespace {

// Trivially destructible on purpose: a thread_local with a destructor would
// register a per-thread exit handler that keeps the library that holds it
// from being unloaded by dlclose.
thread_local Cardinal LastErrorCode = 0;

// A detail of up to this many characters (every loader text but those of
// very long paths) is kept in the thread's own storage of the library that
// holds this layer.  The C library gives that storage back by itself: when
// the thread ends, and for a thread that outlives an unload of the library,
// when it next uses thread storage of a library loaded after.  A block of
// the key below, by contrast, is lost for such a thread once the key is
// given back.
constexpr std::size_t ShortDetailCapacity = 512;
struct TShortDetail {
  std::size_t Length;
  char16_t Text[ShortDetailCapacity];
};
thread_local TShortDetail ShortDetail{};

// A longer detail has no fixed limit (a loader text holds whole paths), so
// each thread keeps it in a block of its own, held by a thread-specific
// key.  The block comes from malloc and the key frees it with the C
// library's free when the thread ends: code that is still there after this
// library has been unloaded, as a destructor of ours would not be.
struct TDetailBlock {
  std::size_t Capacity;  // characters
  std::size_t Length;
  char16_t* Text() { return reinterpret_cast<char16_t*>(this + 1); }
};

// The key is made on the first long detail and given back by Release, so a
// library that holds this layer and is loaded and unloaded again and again
// does not use up the process's keys.  No destructor: the process's exit
// must not take it away while the library's own shut-down still logs.
class TDetailKey {
 public:
  constexpr TDetailKey() = default;

  // The calling thread's block; nullptr before its first detail.  Once the
  // key has freed it for an ending thread, this is nullptr again.
  TDetailBlock* Current() {
    if (!FCreated.load(std::memory_order_acquire)) return nullptr;
    return static_cast<TDetailBlock*>(::pthread_getspecific(FKey.load(std::memory_order_relaxed)));
  }

  // The calling thread's block with room for `length` characters; nullptr
  // when there is no memory or key for it.
  TDetailBlock* WithRoom(std::size_t length) {
    TDetailBlock* block = Current();
    if (block != nullptr && block->Capacity >= length) return block;
    if (!Created()) return nullptr;
    void* memory = ::malloc(sizeof(TDetailBlock) + length * sizeof(char16_t));
    if (memory == nullptr) return nullptr;
    if (::pthread_setspecific(FKey.load(std::memory_order_relaxed), memory) != 0) {
      ::free(memory);
      return nullptr;
    }
    ::free(block);
    block = static_cast<TDetailBlock*>(memory);
    *block = {length, 0};
    return block;
  }

  // Frees the calling thread's block, if it has one.
  void Drop() {
    TDetailBlock* block = Current();
    if (block == nullptr) return;
    ::pthread_setspecific(FKey.load(std::memory_order_relaxed), nullptr);
    ::free(block);
  }

  // Gives the key back with the calling thread's block.  The blocks of
  // threads that still run are no longer freed when they end.
  void Release() {
    std::lock_guard lock(FCreating);
    if (!FCreated.load(std::memory_order_relaxed)) return;
    FCreated.store(false, std::memory_order_release);
    const pthread_key_t key = FKey.load(std::memory_order_relaxed);
    ::free(::pthread_getspecific(key));
    ::pthread_key_delete(key);
  }

 private:
  bool Created() {
    if (FCreated.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(FCreating);
    pthread_key_t key;
    if (!FCreated.load(std::memory_order_relaxed) && ::pthread_key_create(&key, &::free) == 0) {
      FKey.store(key, std::memory_order_relaxed);
      FCreated.store(true, std::memory_order_release);
    }
    return FCreated.load(std::memory_order_relaxed);
  }

  std::mutex FCreating;
  std::atomic<pthread_key_t> FKey{0};
  std::atomic<bool> FCreated{false};
};

constinit TDetailKey DetailKey;

std::u16string WithoutTrailingNoise(std::u16string text) {
  while (!text.empty() && (text.back() <= 32 || text.back() == u'.')) text.pop_back();
  return text;
}

}  // namespace

Cardinal GetLastError() { return LastErrorCode; }

void SetLastError(Cardinal code, std::u16string detail) {
  LastErrorCode = code;
  if (detail.size() <= ShortDetailCapacity) {
    std::copy(detail.begin(), detail.end(), ShortDetail.Text);
    ShortDetail.Length = detail.size();
    // No block outlives the long detail it was taken for.
    DetailKey.Drop();
    return;
  }
  ShortDetail.Length = 0;
  TDetailBlock* block = DetailKey.WithRoom(detail.size());
  if (block == nullptr) {
    // No room: the detail is dropped, and an older one must not show.
    if (TDetailBlock* old = DetailKey.Current()) old->Length = 0;
    return;
  }
  std::copy(detail.begin(), detail.end(), block->Text());
  block->Length = detail.size();
}

std::u16string SystemMessage(Cardinal code) {
  if (code == ErrorLoadFailed) return u"The module could not be loaded";
  char buffer[256];
  // The GNU variant returns the message, which need not be in the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return WithoutTrailingNoise(FromUtf8(text != nullptr ? text : ""));
}

void ReleaseErrorDetails() { DetailKey.Release(); }

std::u16string LastErrorText() {
  if (ShortDetail.Length != 0) return std::u16string(ShortDetail.Text, ShortDetail.Length);
  if (TDetailBlock* block = DetailKey.Current(); block != nullptr && block->Length != 0)
    return std::u16string(block->Text(), block->Length);
  return SystemMessage(LastErrorCode);
}

}  // namespace platform
