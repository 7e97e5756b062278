/*
 * Keeps the registry as one text file and works on it as a tree in memory. Reads take a shared,
 * unchanging tree from snapshot(), which parses the file again when its identity, size or time
 * differs. Writes go through modify(), which under a file lock reads the file afresh, applies one
 * change and renames a new file over the old. A RegistryKey holds no node, just a root, a path and
 * an id; its operations look the node up again, which is how a deleted or re-created key is
 * noticed.
 */
#include "platform/registry.h"

#include "native/core/try.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "native/core/log.h"
#include "native/core/random.h"
#include "platform/posix_linux.h"
#include "platform/process.h"
#include "platform/registry_rules.h"
#include "platform/windows_path.h"

namespace orvane::platform {

// ---- the stored tree ----

namespace {

using registry_rules::kMaxKeyNameBytes;
using registry_rules::split_key_path;

using detail::errno_error;
using detail::kFiletimeUnixEpoch;

// read_all refuses a larger file before it allocates a buffer of that size.
constexpr std::uint64_t kFileLimit = 64ull * 1024 * 1024;
// The two roots have fixed ids, and parse() refuses a file that gives them others. Created keys
// are numbered from Tree::next_id, which starts at 3.
constexpr std::uint64_t kCurrentUserId = 1;
constexpr std::uint64_t kLocalMachineId = 2;

// The one folding for key and value names. `children` is indexed by it while Node::name keeps the
// spelling given, so inserting under an unfolded name would hide the key from child().
std::string key_of(std::string_view name) { return windows_upper(name); }

}  // namespace

// Named, not file-local: Registry::Store holds a Tree.
namespace detail {

// A key with its values and the subkeys it owns: erasing a child from `children` frees the whole
// branch below it.
struct Node {
  std::string name;
  // Tells this key from a later one at the same path; in a root, 0 means that parse() has not met
  // its line yet.
  std::uint64_t id = 0;
  std::uint64_t last_write = 0;
  bool denied = false;  // opening it fails with access_denied
  // In the order first set, which the file and RegistryKey::values keep.
  std::vector<RegistryValueEntry> values;
  std::map<std::string, std::unique_ptr<Node>> children;  // by upper-cased name

  // Gives a changeable node even from a const one, as const does not reach through unique_ptr.
  // Code that reads a shared snapshot keeps to const Node* for that reason.
  Node* child(std::string_view name) const {
    auto it = children.find(key_of(name));
    return it == children.end() ? nullptr : it->second.get();
  }
  // The pointer holds only until an entry is added to or erased from `values`.
  RegistryValueEntry* value(std::string_view name) {
    auto key = key_of(name);
    for (auto& v : values) {
      if (key_of(v.name) == key) return &v;
    }
    return nullptr;
  }
};

struct Tree {
  Node current_user;
  Node local_machine;
  // Saved in the file, so the id of a deleted key is not given out again.
  std::uint64_t next_id = 3;

  // Whatever is not CurrentUser gives local_machine, so ClassesRoot has to go through resolve()
  // first.
  Node& root(RegistryRoot r) { return r == RegistryRoot::CurrentUser ? current_user : local_machine; }
};

}  // namespace detail

namespace {

using detail::Node;
using detail::Tree;

// Text fields: ":" followed by the text with '%', blanks, controls and DEL as %XX.
std::string escape_field(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  // The colon keeps an empty text visible as a field, as for a root's path or the default value's
  // name.
  std::string out = ":";
  for (char c : text) {
    // As a signed char, a UTF-8 byte above 0x7F would be negative, pass the test below and index
    // `hex` before its start.
    auto u = static_cast<unsigned char>(c);
    // Blanks separate fields and newlines end lines, so neither may appear bare: "App Paths" is
    // written as ":App%20Paths".
    if (u <= 0x20 || u == 0x7F || c == '%') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Takes both cases because names are escaped in upper-case digits and data is written in
// lower-case ones.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape_field(std::string_view field, std::string& out) {
  if (field.empty() || field[0] != ':') return false;
  out.clear();
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // Both digits must lie inside the field: in ":%4" i is 1 and the size 3, so it is refused. On
    // failure `out` may hold the part decoded so far.
    if (i + 2 >= field.size()) return false;
    int hi = hex_digit(field[i + 1]), lo = hex_digit(field[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool parse_u64(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits
    // and gives UINT64_MAX, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Keeps empty fields, unlike split_key_path, so a stray blank changes the field count by which
// parse() recognises a line.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      out.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A key's line comes before those of its subkeys, since parse() accepts a key only below a parent
// it has read. "denied" must follow the key line directly, ahead of the values.
void write_node(std::string& out, const Node& node, const std::string& root_name, const std::string& path) {
  out += "key " + std::to_string(node.id) + " " + std::to_string(node.last_write) + " " + root_name + " " +
         escape_field(path) + "\n";
  if (node.denied) out += "denied\n";
  static const char* hex = "0123456789abcdef";
  for (const auto& v : node.values) {
    out += "value " + std::to_string(v.value.type) + " " + escape_field(v.name) + " :";
    for (auto b : v.value.data) {
      out += hex[b >> 4];
      out += hex[b & 15];
    }
    out += '\n';
  }
  for (const auto& [key, child] : node.children) {
    write_node(out, *child, root_name, path.empty() ? child->name : path + "\\" + child->name);
  }
}

// parse() checks the first two lines by their position, so this order is part of the format.
std::string serialize(const Tree& tree) {
  std::string out = "orvane-registry 1\nnext-id " + std::to_string(tree.next_id) + "\n";
  write_node(out, tree.current_user, "HKEY_CURRENT_USER", "");
  write_node(out, tree.local_machine, "HKEY_LOCAL_MACHINE", "");
  return out;
}

// Names the key functions refuse (checked_parts) are refused here too, so that every listed
// key can be opened.
bool is_openable_key_name(std::string_view name) {
  return name.size() <= kMaxKeyNameBytes && name.find('\0') == std::string_view::npos;
}

// The writer escapes every control byte; a raw one means the file was damaged.
bool has_raw_control(std::string_view line) {
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    // The blank, 0x20, is left out although escape_field escapes it, because bare blanks separate
    // the fields.
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// `bad_line` is the number of the first line that breaks the format (the line after the last
// one when the file ends early).
Result<Tree> parse(std::string_view text, int& bad_line) {
  int line_no = 0;
  auto corrupt = [&] {
    bad_line = line_no;
    return fail(win32::baddb);
  };
  Tree tree;
  // Marks both roots as unread: a root's line is accepted only while its id is 0, and keys below
  // it only afterwards.
  tree.current_user.id = 0;
  tree.local_machine.id = 0;
  // The key that the next "value" lines belong to. Later insertions do not move it: child nodes
  // are separate heap objects and the roots sit in `tree`.
  Node* current = nullptr;
  std::size_t pos = 0;
  std::uint64_t max_id = 2;
  bool after_key = false;  // "denied" may only follow its key line
  while (pos < text.size()) {
    ++line_no;
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return corrupt();  // every line ends with a newline
    auto line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // This also turns away a file saved with CRLF line ends, as the CR stays in the line.
    if (has_raw_control(line)) return corrupt();
    auto f = split_fields(line);
    // Cleared for every line and set again just by a key line, so a "denied" after a value, or a
    // second one, is refused.
    const bool key_before = after_key;
    after_key = false;
    if (line_no == 1) {
      if (line != "orvane-registry 1") return corrupt();
      continue;
    }
    if (line_no == 2) {
      if (f.size() != 2 || f[0] != "next-id" || !parse_u64(f[1], tree.next_id)) return corrupt();
      continue;
    }
    if (f.size() == 5 && f[0] == "key") {
      std::uint64_t id = 0, time = 0;
      std::string path;
      if (!parse_u64(f[1], id) || !parse_u64(f[2], time) || !unescape_field(f[4], path)) return corrupt();
      Node* root = f[3] == "HKEY_CURRENT_USER" ? &tree.current_user
                   : f[3] == "HKEY_LOCAL_MACHINE" ? &tree.local_machine
                                                  : nullptr;
      if (!root) return corrupt();
      auto parts = split_key_path(path);
      for (const auto& part : parts) {
        if (!is_openable_key_name(part)) return corrupt();
      }
      // An empty path is the root's own line, allowed once.
      if (parts.empty()) {
        if (root->id != 0) return corrupt();
        root->id = id;
        root->last_write = time;
        current = root;
        after_key = true;
        continue;
      }
      if (root->id == 0) return corrupt();
      Node* parent = root;
      // Parents are looked up, not created: a key listed before its parent counts as damage.
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->child(parts[i]);
        if (!parent) return corrupt();
      }
      auto key = key_of(parts.back());
      // The comparison is on the folded name, so "Foo" and "FOO" under one parent are a duplicate.
      if (parent->children.count(key)) return corrupt();
      auto node = std::make_unique<Node>();
      node->name = parts.back();
      node->id = id;
      node->last_write = time;
      // Taken before the move below, which leaves `node` empty.
      current = node.get();
      parent->children.emplace(key, std::move(node));
      if (id > max_id) max_id = id;
      after_key = true;
      continue;
    }
    if (line == "denied" && key_before) {
      current->denied = true;
      continue;
    }
    if (f.size() == 4 && f[0] == "value" && current) {
      std::uint64_t type = 0;
      RegistryValueEntry entry;
      std::string data;
      // The type may be any 32-bit number, not just those in reg_type, and is kept as it is.
      if (!parse_u64(f[1], type) || type > UINT32_MAX || !unescape_field(f[2], entry.name)) return corrupt();
      // A colon and two digits for each byte make the length odd: ":" is empty data and ":4100" is
      // two bytes.
      if (f[3].empty() || f[3][0] != ':' || f[3].size() % 2 != 1) return corrupt();
      entry.value.type = static_cast<std::uint32_t>(type);
      for (std::size_t i = 1; i + 1 < f[3].size(); i += 2) {
        int hi = hex_digit(f[3][i]), lo = hex_digit(f[3][i + 1]);
        if (hi < 0 || lo < 0) return corrupt();
        entry.value.data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      }
      if (current->value(entry.name)) return corrupt();
      current->values.push_back(std::move(entry));
      continue;
    }
    return corrupt();
  }
  if (line_no < 2 || tree.current_user.id != kCurrentUserId || tree.local_machine.id != kLocalMachineId) {
    ++line_no;
    return corrupt();
  }
  // Lifts a next-id that is too low, or a new key could get the id of a listed one and own_node()
  // could mistake one for the other.
  if (tree.next_id <= max_id) tree.next_id = max_id + 1;
  return tree;
}

// Walks down from `root` and adds what is missing, all with the same time. That suits a new tree;
// on a live one create_key stamps parents through next_time() instead.
Node& ensure_path(Tree& tree, Node& root, const std::vector<std::string>& parts, std::uint64_t time) {
  Node* node = &root;
  for (const auto& part : parts) {
    Node* next = node->child(part);
    if (!next) {
      auto made = std::make_unique<Node>();
      made->name = part;
      made->id = tree.next_id++;
      made->last_write = time;
      next = made.get();
      node->children.emplace(key_of(part), std::move(made));
      node->last_write = time;
    }
    node = next;
  }
  return *node;
}

// The standard keys of a new machine.
Tree seed_tree(std::uint64_t time, const Machine& machine) {
  Tree tree;
  tree.current_user.id = kCurrentUserId;
  tree.local_machine.id = kLocalMachineId;
  tree.current_user.last_write = tree.local_machine.last_write = time;
  for (auto& entry : registry_rules::standard_entries(machine.user_name())) {
    auto& node = ensure_path(tree, tree.root(entry.root), split_key_path(entry.path), time);
    // An entry without name and type asks for the key alone, so no value is added.
    if (!entry.name.empty() || entry.value.type != reg_type::none) node.values.push_back({entry.name, std::move(entry.value)});
  }
  return tree;
}

// FILETIME counts 100 ns steps, so one second is 10,000,000. A clock set before 1970 counts as
// 1970.
std::uint64_t system_filetime() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  return kFiletimeUnixEpoch + static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
}

// Not copyable, because two owners would close the same number twice, and by the second close it
// may belong to another file.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Once per file and process: the file stays damaged until someone mends it, and every use of
// the registry meets it again.
void warn_damaged(const std::filesystem::path& file, std::string_view why) {
  // Never destroyed: detached workers may still read the registry while the program exits.
  static auto* const mutex = new std::mutex;
  static auto* const warned = new std::set<std::string>;
  {
    // Released before the log call, so other threads do not wait here for the logging.
    std::lock_guard lock(*mutex);
    if (!warned->insert(file.string()).second) return;
  }
  log::warn(kPlatformLogTarget, "the registry file {} is damaged ({}); it is left as it is", file.string(), why);
}

// The registry file for reading: never through a link, never blocking on a FIFO.
int open_registry_file(const std::filesystem::path& file) {
  // O_NOFOLLOW makes a link fail with ELOOP, which the callers report as damage. O_NONBLOCK lets a
  // FIFO open at once, and read_tree then refuses it by its kind.
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
}

Result<std::string> read_all(int fd, std::uint64_t size) {
  if (size > kFileLimit) return fail(win32::file_too_large);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    // The file became shorter after its size was taken; parse() judges what was read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

}  // namespace

// Held through shared_ptr by the Registry and by its keys, so a key goes on working after the
// Registry object is gone.
struct Registry::Store {
  Store(Machine m, FiletimeClock c) : machine(std::move(m)), clock(std::move(c)) {
    file = machine.root() / "registry.txt";
    lock_file = machine.root() / "registry.lock";
  }
  Machine machine;
  FiletimeClock clock;
  std::filesystem::path file;
  std::filesystem::path lock_file;

  std::mutex mutex;  // guards the cache
  // From here to mtime: which file `tree` was parsed from. They are set together with it under the
  // mutex.
  bool cached = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::shared_ptr<const Tree> tree;
  std::function<void()> after_query;

  // Called after the result has been taken from a snapshot and with no lock held, so the hook may
  // itself change the registry and the query still returns the older state.
  void queried() const {
    if (after_query) after_query();
  }

  // Callers pass this through next_time() when they stamp an existing key, so a test clock may
  // stand still.
  std::uint64_t now() { return clock ? clock() : system_filetime(); }

  tl::unexpected<Error> damaged(std::string_view why) {
    warn_damaged(file, why);
    return fail(win32::baddb);
  }

  // The tree in the file opened as `fd`; baddb (with a warning) when it is no plain file
  // within the limit in the registry's format.
  Result<Tree> read_tree(int fd, const struct stat& st) {
    // A folder can be opened for reading too, so the kind is checked before its size is used.
    if (!S_ISREG(st.st_mode)) return damaged("not a plain file");
    auto text = read_all(fd, static_cast<std::uint64_t>(st.st_size));
    // Only the size limit counts as damage; a failed read keeps its own error and gives no
    // warning.
    if (!text && text.error().code == win32::file_too_large) return damaged("larger than 64 MiB");
    if (!text) return tl::make_unexpected(text.error());
    int bad_line = 0;
    auto parsed = parse(*text, bad_line);
    if (!parsed) return damaged("line " + std::to_string(bad_line));
    return parsed;
  }

  // The current tree, read again only when the file was replaced.
  Result<std::shared_ptr<const Tree>> snapshot() {
    // The first round may find no file and create it, the second opens it. A file missing again in
    // the second round is an error, so this cannot loop on.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd = open_registry_file(file);
      if (fd < 0) {
        if (errno == ELOOP) return damaged("a symbolic link");
        // The empty change below makes modify() write the standard keys. If another process has
        // made the file meanwhile, modify() reads that one and loses nothing of it.
        if (errno != ENOENT || attempt > 0) return errno_error();
        // First use of this machine: write the standard keys.
        auto made = modify([](Tree&) -> Result<void> { return {}; });
        if (!made) return tl::make_unexpected(made.error());
        continue;
      }
      UniqueFd owned(fd);
      struct stat st{};
      // Asked of the open descriptor, not the path, so identity and content belong to one file
      // even if another is renamed over it now.
      if (::fstat(fd, &st) != 0) return errno_error();
      // Held while parsing, so threads that meet the same new file together parse it once and the
      // rest find it cached.
      std::lock_guard lock(mutex);
      // A replacement is a new file and mostly has a new inode; size and time tell them apart when
      // the number is used again.
      if (cached && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
          st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec) {
        return tree;
      }
      auto parsed = read_tree(fd, st);
      if (!parsed) return tl::make_unexpected(parsed.error());
      // Only the pointer changes: a reader still holding the earlier tree keeps it alive and
      // unaltered.
      tree = std::make_shared<const Tree>(std::move(*parsed));
      cached = true;
      dev = st.st_dev;
      ino = st.st_ino;
      size = st.st_size;
      mtime = st.st_mtim;
      return tree;
    }
    return fail(win32::cantread);
  }

  // Under the file lock: read the current file (or the standard keys), change, replace.
  Result<void> modify(const std::function<Result<void>(Tree&)>& change) {
    // The lock has a file of its own because the registry file is replaced at each write; a lock
    // on that would stay with the old file, and a second writer could lock the new one.
    int lock_fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd < 0) return errno_error();
    UniqueFd lock_owned(lock_fd);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // An OFD lock belongs to this open descriptor, so it keeps out other threads of the process as
    // well as other processes, and goes when lock_owned closes. With start and length 0 it covers
    // the whole file.
    while (::fcntl(lock_fd, F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) return errno_error();
    }
    // Filled from the file and not from the cache, which may be behind; a change made on an old
    // tree would undo another writer's.
    Tree tree_now;
    int fd = open_registry_file(file);
    if (fd < 0) {
      if (errno == ELOOP) return damaged("a symbolic link");
      if (errno != ENOENT) return errno_error();
      tree_now = seed_tree(now(), machine);
    } else {
      UniqueFd owned(fd);
      struct stat st{};
      if (::fstat(fd, &st) != 0) return errno_error();
      auto parsed = read_tree(fd, st);
      if (!parsed) return tl::make_unexpected(parsed.error());
      tree_now = std::move(*parsed);
    }
    auto changed = change(tree_now);
    // A failed change ends here before anything is written, so edits it had half made vanish with
    // tree_now.
    if (!changed) return changed;
    auto text = serialize(tree_now);

    // The process does not end between the temporary file and its rename.
    const ReplacementHold hold;
    auto temp = file;
    // In the registry file's own folder, since a rename is atomic only within one file system. The
    // process id and the token keep writers' names apart, and O_EXCL refuses a name already there.
    temp += "." + std::to_string(::getpid()) + "." + random_token(system_random_source(), 16) + ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return errno_error();
    {
      UniqueFd out_owned(out);
      std::size_t done = 0;
      while (done < text.size()) {
        auto n = ::write(out, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing counts as an I/O error; otherwise the loop might never end.
        if (n <= 0) {
          // Kept before unlink, which can overwrite errno.
          int e = n < 0 ? errno : EIO;
          ::unlink(temp.c_str());
          return tl::make_unexpected(error_from_errno(e));
        }
        done += static_cast<std::size_t>(n);
      }
      // The data must be on disk before the rename, or a power cut could leave the registry's name
      // on an incomplete file.
      if (::fsync(out) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return tl::make_unexpected(error_from_errno(e));
      }
    }
    // Readers that have the old file open finish with it; later opens get the new one.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
      int e = errno;
      ::unlink(temp.c_str());
      return tl::make_unexpected(error_from_errno(e));
    }
    // Syncing the folder makes the rename itself last through a power cut. The change is already
    // in place by now, so this step does not affect the result.
    int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }
};

namespace {

// A place after the HKCR and view rules, so `root` is CurrentUser or LocalMachine.
struct Resolved {
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::vector<std::string> parts;
};

// No parts give the root itself; a missing part gives null.
const Node* find(const Tree& tree, RegistryRoot root, const std::vector<std::string>& parts) {
  const Node* node = root == RegistryRoot::CurrentUser ? &tree.current_user : &tree.local_machine;
  for (const auto& p : parts) {
    node = node->child(p);
    if (!node) return nullptr;
  }
  return node;
}

Node* find(Tree& tree, RegistryRoot root, const std::vector<std::string>& parts) {
  // The cast is allowed because the tree passed in is not const.
  return const_cast<Node*>(find(static_cast<const Tree&>(tree), root, parts));
}

// Where a (root, view, path) lives in the store. HKCR looks in the user's classes first.
Resolved resolve(const Tree& tree, RegistryRoot root, RegistryView view, std::vector<std::string> parts) {
  if (root == RegistryRoot::ClassesRoot) {
    std::vector<std::string> user{"Software", "Classes"};
    user.insert(user.end(), parts.begin(), parts.end());
    // The whole path has to exist under the user: with .txt there but not .txt\shell,
    // HKCR\.txt\shell leads to LocalMachine.
    if (find(tree, RegistryRoot::CurrentUser, user)) return {RegistryRoot::CurrentUser, user};
    std::vector<std::string> machine{"SOFTWARE", "Classes"};
    machine.insert(machine.end(), parts.begin(), parts.end());
    return {RegistryRoot::LocalMachine, machine};
  }
  return {root, registry_rules::redirect_view(root, view, std::move(parts))};
}

std::string full_name(RegistryRoot root, const std::vector<std::string>& parts, const Node* node,
                      const Tree& tree) {
  std::string out = root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
  // Use the stored spelling of each name.
  const Node* at = root == RegistryRoot::CurrentUser ? &tree.current_user : &tree.local_machine;
  for (const auto& p : parts) {
    // After the first part not found, the rest keep the caller's spelling. For keys that exist,
    // software\MICROSOFT comes out as the tree spells it.
    at = at ? at->child(p) : nullptr;
    out += "\\";
    out += at ? at->name : p;
  }
  (void)node;
  return out;
}

// The result is greater than `previous`, so a change shows even when the clock stands still or
// goes back: now 100 and previous 100 give 101.
std::uint64_t next_time(std::uint64_t now, std::uint64_t previous) { return now > previous ? now : previous + 1; }

// Halved because the conversion gives bytes; a character outside the BMP counts as 2.
std::uint32_t utf16_length(std::string_view text) {
  return static_cast<std::uint32_t>(utf8_to_utf16le(text).size() / 2);
}

}  // namespace

Result<std::string> rewrite_registry_text(std::string_view text) {
  int bad_line = 0;
  auto tree = parse(text, bad_line);
  if (!tree) return tl::make_unexpected(tree.error());
  // The output can differ from a valid input: upper-case data digits come out lower-case, and a
  // next-id that was too low comes out raised.
  return serialize(*tree);
}

// ---- Registry ----

Registry::Registry(Machine machine, FiletimeClock clock)
    : store_(std::make_shared<Store>(std::move(machine), std::move(clock))) {}

Result<RegistryKey> Registry::open_key(RegistryRoot root, std::string_view path, RegistryView view) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  auto tree = ORVANE_TRY(store_->snapshot());
  auto where = resolve(*tree, root, view, parts);
  const Node* node = find(*tree, where.root, where.parts);
  if (!node) return fail(win32::file_not_found);
  // Only the key itself is asked: a denied parent does not stop the opening of a key below it.
  if (node->denied) return fail(win32::access_denied);
  RegistryKey key;
  key.store_ = store_;
  // The root, and the path built below, are those after resolve(), so later lookups need neither
  // the HKCR rule nor the view and stay in the hive where the key was found.
  key.root_ = where.root;
  key.view_ = view;
  key.relative_.clear();
  for (std::size_t i = 0; i < where.parts.size(); ++i) {
    if (i) key.relative_ += "\\";
    key.relative_ += where.parts[i];
  }
  key.path_ = full_name(where.root, where.parts, node, *tree);
  key.classes_root_ = root == RegistryRoot::ClassesRoot;
  key.key_id_ = node->id;
  return key;
}

Result<RegistryKey> Registry::create_key(RegistryRoot root, std::string_view path, RegistryView view) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  {
    // A key that exists is returned without taking the file lock or writing. Only file_not_found
    // goes on to create; access_denied from a denied key ends here.
    auto existing = open_key(root, path, view);
    if (existing || existing.error().code != win32::file_not_found) return existing;
  }
  auto store = store_;
  auto made = store_->modify([&](Tree& tree) -> Result<void> {
    // Resolved again on the locked tree, as another process may have changed it since the look
    // above. If the key exists by now, the loop adds nothing.
    auto where = resolve(tree, root, view, parts);
    auto& top = tree.root(where.root);
    // Each key created changes its parent's time; the stamp keeps times moving forward.
    std::uint64_t time = store->now();
    Node* node = &top;
    for (const auto& p : where.parts) {
      Node* next = node->child(p);
      if (!next) {
        auto child = std::make_unique<Node>();
        child->name = p;
        child->id = tree.next_id++;
        child->last_write = time;
        // With A present, creating A\B\C adds B to A and C to B, so A's time moves forward.
        node->last_write = next_time(time, node->last_write);
        next = child.get();
        node->children.emplace(key_of(p), std::move(child));
      }
      node = next;
    }
    return {};
  });
  if (!made) return tl::make_unexpected(made.error());
  // Opened through a new snapshot to get the stored id and spelling. This can still give
  // file_not_found if another process deletes the key in between.
  return open_key(root, path, view);
}

namespace {

Result<void> delete_impl(Registry::Store& store, RegistryRoot root, std::string_view path, RegistryView view,
                         bool tree_too) {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  // The roots cannot be deleted, and with no parts there would be no parent to erase from. HKCR's
  // own root is refused too, as this looks at the path before resolve().
  if (parts.empty()) return fail(win32::access_denied);
  return store.modify([&](Tree& tree) -> Result<void> {
    auto where = resolve(tree, root, view, parts);
    auto parent_parts = where.parts;
    // Never empty here: resolve() may add parts but removes none.
    parent_parts.pop_back();
    Node* parent = find(tree, where.root, parent_parts);
    Node* node = parent ? parent->child(where.parts.back()) : nullptr;
    if (!node) return fail(win32::file_not_found);
    if (!tree_too && !node->children.empty()) return fail(win32::access_denied);
    // Takes the whole branch with it. Keys still open on it fail with key_deleted from then on.
    parent->children.erase(key_of(where.parts.back()));
    parent->last_write = next_time(store.now(), parent->last_write);
    return {};
  });
}

}  // namespace

Result<void> Registry::delete_key(RegistryRoot root, std::string_view path, RegistryView view) const {
  return delete_impl(*store_, root, path, view, false);
}

Result<void> Registry::delete_tree(RegistryRoot root, std::string_view path, RegistryView view) const {
  return delete_impl(*store_, root, path, view, true);
}

void Registry::set_after_query_hook(std::function<void()> hook) const { store_->after_query = std::move(hook); }

Result<void> Registry::set_access_denied(RegistryRoot root, std::string_view path, RegistryView view,
                                         bool denied) const {
  auto parts = registry_rules::checked_key_parts(path);
  if (!parts) return tl::make_unexpected(parts.error());
  return store_->modify([&](Tree& tree) -> Result<void> {
    auto where = resolve(tree, root, view, *parts);
    Node* node = find(tree, where.root, where.parts);
    if (!node) return fail(win32::file_not_found);
    // Affects later opens only: keys already open go on working, and the key's last-write time
    // stays.
    node->denied = denied;
    return {};
  });
}

// ---- RegistryKey ----

namespace {

// The node this key was opened on, in `tree`; key_deleted when it is gone or replaced.
template <class TreeT, class NodeT>
Result<NodeT*> own_node(TreeT& tree, RegistryRoot root, const std::string& relative, std::uint64_t id) {
  // Uses find() and not resolve(): the path is already redirected, and resolving an HKCR key again
  // could lead to the other hive. If key 7 was deleted and made again as 12, the id shows it.
  auto* node = find(tree, root, split_key_path(relative));
  if (!node || node->id != id) return fail(win32::key_deleted);
  return node;
}

// Whether the key is still the one it was opened on (no query: the hook is not called).
Result<void> key_alive(Registry::Store& store, RegistryRoot root, const std::string& relative, std::uint64_t id) {
  auto tree = store.snapshot();
  if (!tree) return tl::make_unexpected(tree.error());
  auto node = own_node<const Tree, const Node>(**tree, root, relative, id);
  if (!node) return tl::make_unexpected(node.error());
  return {};
}

}  // namespace

Result<RegistryKey> RegistryKey::open_subkey(std::string_view path) const {
  // Built over the same store, so the subkey shares the cache and the hook.
  Registry registry(store_);
  // Without this check a key made again under the same name would be taken for the parent.
  auto self = key_alive(*store_, root_, relative_, key_id_);
  if (!self) return tl::make_unexpected(self.error());
  // A redirected path already names WOW6432Node, so passing the view again adds no second one. An
  // empty path opens this same key anew.
  return registry.open_key(root_, registry_rules::join_relative(relative_, path), view_);
}

Result<RegistryKey> RegistryKey::create_subkey(std::string_view path) const {
  Registry registry(store_);
  auto self = key_alive(*store_, root_, relative_, key_id_);
  if (!self) return tl::make_unexpected(self.error());
  return registry.create_key(root_, registry_rules::join_relative(relative_, path), view_);
}

Result<RegistryKeyInfo> RegistryKey::info() const {
  // Must stay in scope while `node` is used, as it keeps the tree alive. Counts and lengths come
  // from this one state and so agree with each other.
  auto tree = ORVANE_TRY(store_->snapshot());
  auto node = ORVANE_TRY(own_node<const Tree, const Node>(*tree, root_, relative_, key_id_));
  RegistryKeyInfo info;
  info.subkey_count = static_cast<std::uint32_t>((node)->children.size());
  info.value_count = static_cast<std::uint32_t>((node)->values.size());
  for (const auto& [k, child] : (node)->children) {
    // Measured on the stored name, not on the folded map key.
    info.max_subkey_name_length = std::max(info.max_subkey_name_length, utf16_length(child->name));
  }
  for (const auto& v : (node)->values) {
    info.max_value_name_length = std::max(info.max_value_name_length, utf16_length(v.name));
    info.max_value_data_length =
        std::max(info.max_value_data_length, static_cast<std::uint32_t>(v.value.data.size()));
  }
  info.last_write_time = node->last_write;
  store_->queried();
  return info;
}

Result<RegistryValue> RegistryKey::query_value(std::string_view name) const {
  auto tree = ORVANE_TRY(store_->snapshot());
  auto node = ORVANE_TRY(own_node<const Tree, const Node>(*tree, root_, relative_, key_id_));
  auto key = key_of(name);
  std::optional<RegistryValue> found;
  for (const auto& v : node->values) {
    if (key_of(v.name) == key) {
      found = v.value;
      break;
    }
  }
  // Comes after the copy is made, and for a missing value as well, before the error.
  store_->queried();
  if (!found) return fail(win32::file_not_found);
  return std::move(*found);
}

Result<void> RegistryKey::set_value(std::string_view name, const RegistryValue& value) const {
  // A Win32 value name ends at a NUL. An empty name is fine and means the default value.
  if (name.find('\0') != std::string_view::npos) return fail(win32::invalid_parameter);
  auto store = store_;
  return store_->modify([&](Tree& tree) -> Result<void> {
    // Looked up in the locked tree, so a key deleted by another process gives key_deleted and
    // nothing is written.
    auto node = ORVANE_TRY(own_node<Tree, Node>(tree, root_, relative_, key_id_));
    // Just the data and type are replaced: setting "FOO" over "Foo" keeps the spelling "Foo" and
    // its place.
    if (auto* existing = (node)->value(name)) {
      existing->value = value;
    } else {
      (node)->values.push_back({std::string(name), value});
    }
    (node)->last_write = next_time(store->now(), (node)->last_write);
    return {};
  });
}

Result<void> RegistryKey::delete_value(std::string_view name) const {
  auto store = store_;
  return store_->modify([&](Tree& tree) -> Result<void> {
    auto node = ORVANE_TRY(own_node<Tree, Node>(tree, root_, relative_, key_id_));
    auto key = key_of(name);
    auto& values = (node)->values;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (key_of(it->name) == key) {
        // The erase makes `it` invalid, so the loop is left at once. Names are unique without
        // case, so there is no second match.
        values.erase(it);
        (node)->last_write = next_time(store->now(), (node)->last_write);
        return {};
      }
    }
    // As an error from the change, this also spares the rewriting of the file.
    return fail(win32::file_not_found);
  });
}

Result<std::vector<std::string>> RegistryKey::subkey_names() const {
  auto tree = ORVANE_TRY(store_->snapshot());
  auto node = ORVANE_TRY(own_node<const Tree, const Node>(*tree, root_, relative_, key_id_));
  std::vector<std::string> out;
  // The map gives the order, that of the upper-cased names, while the names listed keep their
  // stored spelling.
  for (const auto& [k, child] : (node)->children) out.push_back(child->name);
  return out;
}

Result<std::vector<RegistryValueEntry>> RegistryKey::values(std::size_t limit) const {
  auto tree = ORVANE_TRY(store_->snapshot());
  auto node = ORVANE_TRY(own_node<const Tree, const Node>(*tree, root_, relative_, key_id_));
  const auto& all = node->values;
  // min() keeps the end inside the list, so the default limit SIZE_MAX takes all and 0 gives none.
  std::vector<RegistryValueEntry> values(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(limit, all.size())));
  store_->queried();
  return values;
}

}  // namespace orvane::platform
