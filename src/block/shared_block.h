#pragma once
// The shared block: the one channel between the test executive and the
// station. A POSIX shared-memory object of exactly 23680 bytes holding eight
// station records (776 bytes each, record n at n * 776) and 64 text slots
// (256 bytes each, slot n at 7040 + n * 256). Slot text is 8-bit, NUL
// terminated; a slot without NUL reads as all 256 bytes.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {

constexpr size_t kBlockSize = 23680;
constexpr size_t kStationRecordSize = 776;
constexpr int kStationCount = 8;
constexpr int kSlotCount = 64;
constexpr size_t kSlotSize = 256;
constexpr size_t kPrivateSize = 200;
constexpr const char* kDefaultBlockName = "myQRXMappedFile";
// Environment variable that replaces kDefaultBlockName as the default of the
// station's --block-name, qrx's --block and the Python client, so a shell
// (or a test) can point every tool at one station's block.
constexpr const char* kBlockNameVariable = "VORN_LUMSEE_BLOCK";

constexpr size_t slot_offset(int n) { return 7040 + size_t(n) * kSlotSize; }
constexpr size_t station_offset(int n) { return size_t(n) * kStationRecordSize; }
constexpr size_t station_number_offset(int n) { return station_offset(n) + 312; }
constexpr size_t station_handle_offset(int n) { return station_offset(n) + 316; }
constexpr size_t private_offset(int n) { return station_offset(n) + 576; }

static_assert(slot_offset(1) == 7296 && slot_offset(4) == 8064 && slot_offset(7) == 8832);
static_assert(slot_offset(64) + kSlotSize == kBlockSize);
static_assert(station_number_offset(1) == 1088 && private_offset(1) == 1352);

// Opening or mapping the block failed; what() is the operator's message
// ("Could not create file map", "MapFilePointer is nil", or a size mismatch).
struct BlockError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An existing block the station must not serve: it belongs to another user,
// is not a plain shared-memory object, or its mode grants more than the
// station's configured mode (someone else may hold a mapping of it).
struct BlockRefused : BlockError {
  using BlockError::BlockError;
};

class SharedBlock {
 public:
  // A private block in process memory, all zero (tests and `qrx eval`).
  static std::unique_ptr<SharedBlock> in_memory();
  // Creates or opens the named POSIX object ("/name"; a leading "/" is added
  // when missing) and maps it read-write. A new object is created exclusively
  // (O_CREAT | O_EXCL), gets `mode` (fchmod, so the umask does not decide) and
  // is sized to 23680 bytes; an existing one of another size is refused,
  // never resized. With create = true (the station's own block) an existing
  // object is taken only when it belongs to this process's user, is a plain
  // object, grants no permission beyond `mode` and, when `mode` gives the
  // group access, belongs to this process's group: else BlockRefused. With
  // create = false (a client) a missing object is an error and the owner is
  // not checked (an executive of the station's group may use it). Throws
  // BlockError.
  static std::unique_ptr<SharedBlock> open(const std::string& name, mode_t mode = 0600,
                                           bool create = true);
  // Removes the named object (tests). Returns false when it did not exist.
  static bool unlink(const std::string& name);

  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  const std::string& name() const { return name_; }
  bool shared() const { return shared_; }

  // Text of slot n (1..64): bytes before the first NUL, at most 256.
  std::string read_slot(int n) const;
  // Copies text and a terminating NUL into slot n; the rest of the slot is
  // left as it was. Text beyond 255 bytes is cut so the NUL stays inside the
  // slot (the variable store refuses such texts before they get here).
  void write_slot(int n, std::string_view text);
  // Overwrites all 256 bytes of slot 1 with `value` ("0" or "1") and NULs.
  void set_trigger(std::string_view value);
  // Slot 2: at most 254 characters and a NUL.
  void write_elapsed(std::string_view text);
  // Private value of station s (1..8): at most 199 bytes and a NUL.
  std::string read_private(int s) const;
  void write_private(int s, std::string_view text);
  // Station record s: number byte and the low 32 bits of a window handle,
  // little-endian.
  void publish_station(int s, uint32_t handle);
  uint8_t station_number(int s) const;
  uint32_t station_handle(int s) const;

 private:
  SharedBlock() = default;
  uint8_t* data_ = nullptr;
  std::string name_;
  bool shared_ = false;
  std::unique_ptr<uint8_t[]> own_;
};

// "myQRXMappedFile" -> "/myQRXMappedFile".
std::string shm_object_name(const std::string& name);

}  // namespace vorn
