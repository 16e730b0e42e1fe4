// The history file's layout (see history.h), its bound, and the ways the
// tools add to it: with the change itself, or in a change of its own.
#include "datafiles/history.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>

#include "files/journal.h"
#include "records/little_endian.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace gym {

namespace {

constexpr char kMagic[] = "TGHISTORY\x1A";
constexpr std::size_t kMagicSize = 10;
constexpr uint16_t kVersion = 1;
constexpr uint8_t kPendingBit = 0x80;

void PutShort(std::vector<uint8_t>& out, const std::string& text) {
  std::size_t n = std::min<std::size_t>(text.size(), 255);
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}
void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  PutLittleEndian(out, bytes.size(), 4);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads fields from bytes [at, end); ok turns false at the first that does
// not fit.
struct Cursor {
  const std::vector<uint8_t>& bytes;
  std::size_t at;
  std::size_t end;
  bool ok = true;
  uint64_t Get(int n) {
    if (!ok || end - at < static_cast<std::size_t>(n)) {
      ok = false;
      return 0;
    }
    uint64_t v = LittleEndianAt(bytes, at, n);
    at += static_cast<std::size_t>(n);
    return v;
  }
  std::string Short() {
    std::size_t n = static_cast<std::size_t>(Get(1));
    if (!ok || end - at < n) {
      ok = false;
      return {};
    }
    std::string s(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return s;
  }
  std::vector<uint8_t> Bytes() {
    uint64_t n = Get(4);
    if (!ok || end - at < n) {
      ok = false;
      return {};
    }
    std::vector<uint8_t> v(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += static_cast<std::size_t>(n);
    return v;
  }
};

std::vector<uint8_t> EncodeHeader(uint32_t nextId) {
  std::vector<uint8_t> out(kMagic, kMagic + kMagicSize);
  PutLittleEndian(out, kVersion, 2);
  PutLittleEndian(out, nextId, 4);
  PutLittleEndian(out, Crc32c(out.data(), out.size()), 4);
  return out;
}

std::vector<uint8_t> EncodeEntry(const HistoryEntry& e) {
  std::vector<uint8_t> body;
  PutLittleEndian(body, e.id, 4);
  PutLittleEndian(body, static_cast<uint64_t>(e.time), 8);
  PutLittleEndian(body, static_cast<uint8_t>(e.kind) | (e.pending ? kPendingBit : 0), 1);
  PutLittleEndian(body, e.target, 4);
  PutShort(body, e.user);
  PutShort(body, e.sudoUser);
  PutLittleEndian(body, e.steps.size(), 2);
  for (const HistoryStep& s : e.steps) {
    PutLittleEndian(body, static_cast<uint8_t>(s.kind), 1);
    PutShort(body, s.file);
    PutLittleEndian(body, static_cast<uint32_t>(s.position), 4);
    PutShort(body, s.field);
    PutLittleEndian(body, s.offset, 8);
    PutBytes(body, s.oldBytes);
    PutBytes(body, s.newBytes);
  }
  std::vector<uint8_t> out;
  PutLittleEndian(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  PutLittleEndian(out, Crc32c(body.data(), body.size()), 4);
  return out;
}

bool KnownKind(uint8_t k) { return k >= 1 && k <= 8; }
bool KnownStep(uint8_t k) { return k >= 1 && k <= 7; }

// The entry whose body is bytes [at, end), when it is a whole one.
std::optional<HistoryEntry> DecodeBody(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t end) {
  Cursor c{bytes, at, end};
  HistoryEntry e;
  e.id = static_cast<uint32_t>(c.Get(4));
  e.time = static_cast<int64_t>(c.Get(8));
  uint8_t kind = static_cast<uint8_t>(c.Get(1));
  e.target = static_cast<uint32_t>(c.Get(4));
  e.user = c.Short();
  e.sudoUser = c.Short();
  std::size_t steps = static_cast<std::size_t>(c.Get(2));
  e.pending = (kind & kPendingBit) != 0;
  kind = static_cast<uint8_t>(kind & ~kPendingBit);
  if (!c.ok || !KnownKind(kind)) return std::nullopt;
  e.kind = static_cast<ChangeKind>(kind);
  for (std::size_t i = 0; i < steps && c.ok; ++i) {
    HistoryStep s;
    uint8_t sk = static_cast<uint8_t>(c.Get(1));
    if (!KnownStep(sk)) return std::nullopt;
    s.kind = static_cast<HistoryStep::Kind>(sk);
    s.file = c.Short();
    s.position = static_cast<int32_t>(static_cast<uint32_t>(c.Get(4)));
    s.field = c.Short();
    s.offset = c.Get(8);
    s.oldBytes = c.Bytes();
    s.newBytes = c.Bytes();
    e.steps.push_back(std::move(s));
  }
  if (!c.ok || c.at != end) return std::nullopt;
  return e;
}

}  // namespace

const char* ChangeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kMember: return "member";
    case ChangeKind::kDelete: return "delete";
    case ChangeKind::kConfig: return "config";
    case ChangeKind::kClean: return "clean";
    case ChangeKind::kInstall: return "install";
    case ChangeKind::kUninstall: return "uninstall";
    case ChangeKind::kUpgrade: return "upgrade";
    case ChangeKind::kUndo: return "undo";
  }
  return "?";
}

std::vector<uint8_t> EncodeHistory(const History& history) {
  std::vector<uint8_t> out = EncodeHeader(history.nextId);
  for (const HistoryEntry& e : history.entries) {
    std::vector<uint8_t> bytes = EncodeEntry(e);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

History DecodeHistory(const std::vector<uint8_t>& bytes) {
  History history;
  if (bytes.empty()) return history;
  if (bytes.size() < kHistoryHeaderSize || !std::equal(kMagic, kMagic + kMagicSize, bytes.begin())) {
    history.damagedAt = 0;
    return history;
  }
  Cursor head{bytes, kMagicSize, kHistoryHeaderSize};
  uint16_t version = static_cast<uint16_t>(head.Get(2));
  history.nextId = static_cast<uint32_t>(head.Get(4));
  uint32_t crc = static_cast<uint32_t>(head.Get(4));
  if (version != kVersion || crc != Crc32c(bytes.data(), 16)) {
    history.nextId = 1;
    history.damagedAt = 0;
    return history;
  }
  std::size_t at = kHistoryHeaderSize;
  while (at < bytes.size()) {
    Cursor c{bytes, at, bytes.size()};
    std::size_t length = static_cast<std::size_t>(c.Get(4));
    std::optional<HistoryEntry> entry;
    if (c.ok && bytes.size() - c.at >= length && bytes.size() - c.at - length >= 4) {
      Cursor sum{bytes, c.at + length, bytes.size()};
      if (static_cast<uint32_t>(sum.Get(4)) == Crc32c(bytes.data() + c.at, length)) {
        entry = DecodeBody(bytes, c.at, c.at + length);
      }
    }
    if (!entry) {
      history.damagedAt = at;
      return history;
    }
    history.nextId = std::max(history.nextId, entry->id + 1);
    history.entries.push_back(std::move(*entry));
    at = c.at + length + 4;
  }
  return history;
}

std::vector<uint8_t> HistoryWith(const std::vector<uint8_t>& bytes, HistoryEntry& entry) {
  History history = DecodeHistory(bytes);
  entry.id = history.nextId;
  history.nextId = entry.id + 1;
  std::vector<uint8_t> added = EncodeEntry(entry);
  // The oldest entries go first, down to three quarters of the bound, so
  // that the whole file is rewritten once in many changes, not at every
  // one; an entry larger than the bound on its own is kept alone, as the
  // newest change must always be recorded. Otherwise the entry is appended.
  std::vector<std::size_t> sizes;
  std::size_t total = kHistoryHeaderSize + added.size();
  for (const HistoryEntry& e : history.entries) {
    sizes.push_back(EncodeEntry(e).size());
    total += sizes.back();
  }
  std::size_t drop = 0;
  std::size_t goal = total > kHistoryMaxBytes ? kHistoryMaxBytes / 4 * 3 : kHistoryMaxBytes;
  while (total > goal && drop < history.entries.size()) total -= sizes[drop++];
  history.entries.erase(history.entries.begin(), history.entries.begin() + static_cast<std::ptrdiff_t>(drop));
  std::vector<uint8_t> out = EncodeHistory(history);
  out.insert(out.end(), added.begin(), added.end());
  return out;
}

HistoryEntry NewHistoryEntry(ChangeKind kind) {
  HistoryEntry e;
  e.kind = kind;
  e.time = static_cast<int64_t>(std::time(nullptr));
#ifdef _WIN32
  const char* name = std::getenv("USERNAME");
  e.user = name != nullptr ? name : "";
#else
  // The real user: the file work may be done with the board owner's rights,
  // which changes only the effective ids.
  if (const passwd* pw = ::getpwuid(::getuid())) {
    e.user = pw->pw_name;
  } else {
    e.user = std::to_string(::getuid());
  }
#endif
  if (const char* sudo = std::getenv("SUDO_USER")) e.sudoUser = sudo;
  return e;
}

bool IsUndone(const History& history, uint32_t id) {
  // Newest first: an undo that is itself undone does not count.
  std::map<uint32_t, bool> undone;
  for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it) {
    if (it->kind != ChangeKind::kUndo || it->pending) continue;
    if (undone[it->id]) continue;
    if (!undone.count(it->target)) undone[it->target] = true;
  }
  auto found = undone.find(id);
  return found != undone.end() && found->second;
}

void EnsureHistoryFile(FileServices& files) {
  // The new file is written under the journal name it shares with
  // TORVAL.DAT: while another program's change of TORVAL.DAT holds that
  // name, the creation is tried again.
  for (int tries = 0;; ++tries) {
    if (files.FileExists(kHistoryFileName)) return;
    try {
      files.CreateNew(kHistoryFileName, EncodeHeader(1));
      return;
    } catch (const FileError& e) {
      if (files.FileExists(kHistoryFileName)) return;
      bool journalThere = false;
      for (const std::string& j : files.JournalsBeside(kHistoryFileName)) {
        journalThere = journalThere || (j.size() >= 10 && j.compare(j.size() - 10, 10, "TORVAL.TJ$") == 0);
      }
      if (e.number != kErrorAccessDenied || !journalThere || tries >= 100) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FileChange HistoryChange(FileReader& history, HistoryEntry& entry) {
  std::vector<uint8_t> now = history.ReadAll();
  std::vector<uint8_t> next = HistoryWith(now, entry);
  // Where the entries before stay, only the header and the new entry are
  // written: an append costs the same with a long history as with a short.
  bool kept = now.size() >= kHistoryHeaderSize && next.size() > now.size() &&
              std::equal(now.begin() + kHistoryHeaderSize, now.end(), next.begin() + kHistoryHeaderSize);
  if (!kept) return FileChange::Between(now, next);
  FileChange change;
  change.writes.push_back({0, std::vector<uint8_t>(next.begin(), next.begin() + kHistoryHeaderSize)});
  change.writes.push_back(
      {now.size(), std::vector<uint8_t>(next.begin() + static_cast<std::ptrdiff_t>(now.size()), next.end())});
  return change;
}

void RecordAlone(FileServices& files, HistoryEntry& entry) {
  EnsureHistoryFile(files);
  // Under the history's own lock, which every change that records in it
  // holds too (the configuration's save among them, whose journal's name
  // the history's shares), so that no two of them make that journal at
  // once. TORVAL.DAT itself is not touched: it may be read-only.
  files.Change(kHistoryFileName, [&](FileReader& reader) { return HistoryChange(reader, entry); });
}

namespace {

// What becomes of a pending entry.
enum class Outcome {
  kComplete,        // completed as the given entry; appended anew when gone
  kSettleComplete,  // completed, while it is still there and pending
  kSettleRemove,    // removed, while it is still there and pending
};

// Changes the entry of entry.id in TORVAL.HIS as outcome says; returns false
// when there was nothing to change. Throws FileError.
bool SettleEntry(FileServices& files, HistoryEntry& entry, Outcome outcome) {
  bool changed = false;
  files.Change(kHistoryFileName, [&](FileReader& reader) {
    std::vector<uint8_t> now = reader.ReadAll();
    History history = DecodeHistory(now);
    auto found = std::find_if(history.entries.begin(), history.entries.end(),
                              [&](const HistoryEntry& e) { return e.id == entry.id; });
    changed = true;
    if (found == history.entries.end() || (outcome != Outcome::kComplete && !found->pending)) {
      // Gone: a start of another program settled it while the change was
      // being made, which is there now, so it is recorded again.
      changed = outcome == Outcome::kComplete;
      if (!changed) return FileChange{};
      entry.pending = false;
      return HistoryChange(reader, entry);
    }
    if (outcome == Outcome::kSettleRemove) {
      history.entries.erase(found);
    } else {
      if (outcome == Outcome::kComplete) *found = entry;
      found->pending = false;
    }
    return FileChange::Between(now, EncodeHistory(history));
  });
  return changed;
}

std::string EntryName(const HistoryEntry& e) {
  return "change " + std::to_string(e.id) + " (" + ChangeKindName(e.kind) + ")";
}

}  // namespace

void RecordAround(FileServices& files, HistoryEntry& entry, const std::function<bool()>& make) {
  EnsureHistoryFile(files);
  entry.pending = true;
  files.Change(kHistoryFileName, [&](FileReader& reader) { return HistoryChange(reader, entry); });
  bool made = false;
  try {
    made = make();
  } catch (...) {
    // A failure may come after the change reached the disk (its journal's
    // removal failed): the entry goes as the files say. A journal that the
    // failure left is the next start's to settle, and to report.
    try {
      bool there = PendingChangeMade(files, entry, true);
      SettleEntry(files, entry, there ? Outcome::kSettleComplete : Outcome::kSettleRemove);
    } catch (const FileError&) {
      // Left pending: the next start settles it.
    }
    throw;
  }
  if (made) {
    SettleEntry(files, entry, Outcome::kComplete);
  } else {
    SettleEntry(files, entry, Outcome::kSettleRemove);
  }
  entry.pending = false;
}

std::vector<std::string> NonEmptyLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines = ParseTextLines(bytes);
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
  return lines;
}

uint64_t LinesAmong(const std::vector<std::string>& list, const HistoryStep& step) {
  std::vector<std::string> mine = NonEmptyLines(step.oldBytes);
  std::vector<std::string> added = NonEmptyLines(step.newBytes);
  mine.insert(mine.end(), added.begin(), added.end());
  return static_cast<uint64_t>(std::count_if(list.begin(), list.end(), [&](const std::string& line) {
    return !line.empty() && std::find(mine.begin(), mine.end(), line) != mine.end();
  }));
}

bool PendingChangeMade(FileServices& files, const HistoryEntry& entry, bool asItLies) {
  for (const HistoryStep& s : entry.steps) {
    if (s.kind == HistoryStep::Kind::kMarker) {
      bool wanted = !s.newBytes.empty() && s.newBytes[0] != 0;
      if (files.MarkerExists(s.file) != wanted) return false;
    } else if (s.kind == HistoryStep::Kind::kLines) {
      std::vector<uint8_t> bytes;
      try {
        bytes = asItLies ? files.ReadUnsettled(s.file) : files.ReadWhole(s.file, false);
      } catch (const FileError& e) {
        if (e.number != kErrorFileNotFound) throw;
      }
      uint64_t now = LinesAmong(ParseTextLines(bytes), s);
      std::size_t added = NonEmptyLines(s.newBytes).size();
      std::size_t removed = NonEmptyLines(s.oldBytes).size();
      bool made = added > removed ? now > s.offset : added < removed ? now < s.offset : now != s.offset;
      if (!made) return false;
    }
  }
  return true;
}

std::vector<std::string> SettlePendingHistory(FileServices& files) {
  std::vector<std::string> lines;
  History history;
  try {
    if (!files.FileExists(kHistoryFileName)) return lines;
    history = ReadHistory(files);
  } catch (const FileError&) {
    return lines;  // the command that records reports what is wrong with it
  }
  for (HistoryEntry& e : history.entries) {
    if (!e.pending) continue;
    std::string head = std::string(kHistoryFileName) + ": " + EntryName(e) + " was cut short";
    try {
      bool made = PendingChangeMade(files, e);
      if (!SettleEntry(files, e, made ? Outcome::kSettleComplete : Outcome::kSettleRemove)) continue;
      lines.push_back(head +
                      (made ? " after it was made; its entry was kept" : " before it was made; its entry was removed"));
    } catch (const FileError& error) {
      lines.push_back(head + "; its entry stays pending, as " + FailureReport("", error).substr(2));
    }
  }
  return lines;
}

History ReadHistory(FileServices& files) {
  if (!files.FileExists(kHistoryFileName)) return {};
  return DecodeHistory(files.ReadWhole(kHistoryFileName, false));
}

}  // namespace gym
