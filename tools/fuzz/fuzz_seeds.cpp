// Writes seed inputs for the fuzzers: real encoder output of the values the room service carries,
// so the fuzzers start from well-formed streams and mutate from there.
//   fuzz_seeds DIR   -> DIR/byte_array_to_object, DIR/unzip, DIR/decompress, DIR/room_protocol
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Compression.h"
#include "online/protocol/RoomProtocol.h"

namespace {

using namespace zindle;

// Position in this list decides the seed's number: the eight values become seed-0 to seed-7, and
// an insertion in the middle renames every seed after it. The name with non-ASCII letters, the
// empty string, the negative integer, the default-built Value and the array inside an array are
// the edge shapes.
std::vector<Value> Samples() {
  Record profile("PlayerProfileCC");
  profile.Add("_playerName", "Zoë Ünal").Add("_backendID", "B0A1").Add("_avatarID", 3).Add("_avatarURL", "").Add(
      "_totalCoins", 250);
  Record join("NetJoinGameMessage");
  join.Add("playerID", 1).Add("PlayerProfileCC", profile);
  return {
      Value("plain text"),
      Value(R"({"playerID":2,"card":{"_rank":7,"_isZindle":false}})"),
      Value(std::int32_t{-5}),
      Value(true),
      Value(EnumValue{"GameStarted", 2}),
      Value(profile),
      Value(Value::Array{Value(join), Value(join)}),
      Value(Value::Array{Value(), Value(Value::Array{Value(false)})}),
  };
}

// The folder must exist already, because an ofstream creates the file but not its directory.
// Binary mode keeps newline bytes in the encoded data from being translated on platforms that do
// so.
void Write(const std::filesystem::path& file, const void* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // Existing folders are accepted, so a second run overwrites the seeds of the same name and
  // leaves other files alone.
  for (const char* sub : {"byte_array_to_object", "unzip", "decompress", "room_protocol"}) std::filesystem::create_directories(root / sub);
  int n = 0;
  for (const Value& v : Samples()) {
    const std::string name = "seed-" + std::to_string(n++);
    const Bytes raw = Compression::ObjectToByteArray(v);
    Write(root / "byte_array_to_object" / name, raw.data(), raw.size());
    const Bytes zipped = Compression::Zip(v);
    Write(root / "unzip" / name, zipped.data(), zipped.size());
    // Compress takes a string, so only values that hold text give a decompress seed; the numbering
    // there therefore has gaps.
    if (const auto* text = v.AsText()) {
      const std::string packed = Compression::Compress(*text);
      Write(root / "decompress" / name, packed.data(), packed.size());
    }
  }
  const std::string packed = Compression::Compress("Grüße, 世界! 🎴");
  Write(root / "decompress" / "seed-utf8", packed.data(), packed.size());

  using namespace zindle::online;
  RoomOptions options;
  options.playerTtlMs = 20000;
  options.lobbyProperties = {"GameMode"};
  const Properties props{{"GameMode", "\x01\x0c"}, {"ppCc", "profile"}};
  // The fifth frame carries the output of EncodeRemoteCall as its payload, so the fuzzer also
  // starts from one encoding nested in another.
  const std::vector<Frame> frames = {
      {1, Hello{"v1.acc.title.1700000000.00ff", "12"}},
      {2, CreateRoom{"0934", options, props, props}},
      {3, JoinRandomRoom{props, 4, props}},
      {0, RaiseEvent{8, Receivers::List, {1, 2}, EventCaching::AddToRoomCache, "payload"}},
      {0, RaiseEvent{kRemoteCallEventCode, Receivers::All, {}, EventCaching::None,
                     EncodeRemoteCall({1, "ChatMessage", "args"}).bytes}},
      {4, JoinedRoom{"0934", 2, false, false, 1, options, props, {{1, "a", true, props}, {2, "b", false, {}}}}},
      {5, RoomList{{{"r", 1, 4, true, props}}}},
      {6, Result{ResultCode::RoomFull, "full"}},
  };
  // The counter runs on from the samples: after eight of them the first frame is seed-8 and the
  // last seed-15.
  for (const Frame& f : frames) {
    const std::string bytes = EncodeFrame(f).bytes;
    Write(root / "room_protocol" / ("seed-" + std::to_string(n++)), bytes.data(), bytes.size());
  }
  return 0;
}
