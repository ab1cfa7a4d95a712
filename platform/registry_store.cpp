/*
 * Keeps a tree of keys and values in memory and mirrors it in one text file. Reload fills root_
 * from the file through RegistryStoreRead. Each change goes through ApplyAndPersist, which edits a
 * clone, lets Persist replace the file with the text from RegistryStoreWrite, and only then makes
 * the clone the live tree. Machine hands out the store of the process and compares the file's
 * stamp on each call to notice changes from outside. A successful change or a reload replaces the
 * tree, so Key pointers from Find are valid only until then.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/system_info.h"

namespace vbp {

namespace {

// Compared as a whole line, so a file with CRLF line ends is refused at its first line.
constexpr std::string_view kHeader = "VBREG 1";
constexpr std::string_view kTrailer = "END";
// Keys nest at most this deep, as in the registry the store stands in for.
// Writing, copying and freeing a key tree recurse once a level, so a file
// nesting deeper is refused rather than left to exhaust the stack.
constexpr size_t kMaxKeyDepth = 512;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The components of a '\'-separated key path; empty components (leading,
// trailing or doubled separators) are dropped.
std::vector<std::string_view> SplitKeyPath(std::string_view path)
{
    // The parts are views into path, whose text must outlive them. "\A\\B\" gives A and B; "" and
    // "\" give no parts, which stands for the root.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t cut = path.find('\\', start);
        if (cut == std::string_view::npos) {
            cut = path.size();
        }
        if (cut > start) {
            parts.push_back(path.substr(start, cut - start));
        }
        start = cut + 1;
    }
    return parts;
}

// Text with every byte below 0x21, 0x7F and '%' written as %HH, so that a
// field never holds a space or a line end.
void AppendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Taken as unsigned, so that bytes from 0x80 up do not count as negative and get escaped.
        // A space becomes %20 and '%' itself %25.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // For "%4" i + 2 equals the size 2 and the text is refused; "%41" has size 3 and passes.
        if (i + 2 >= text.size()) {
            return std::nullopt;  // '%' needs two hex digits after it
        }
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Writes the key's line, its values and then its subkeys. The values must come before any subkey's
// line, because the reader gives each value to the latest K line.
void WriteKey(std::string& out, const RegistryStore::Key& key, const std::string& path)
{
    // A key that holds no values but has subkeys is made again by the line of
    // its first subkey: writing its own line too would repeat every ancestor
    // path in full, which grows with the square of the depth.
    if (!key.values.empty() || key.subkeys.empty()) {
        out += "K ";
        // The root's path is empty and is written as "\", which the reader splits into no parts
        // and so takes as the root again.
        AppendEscaped(out, path.empty() ? std::string_view("\\") : std::string_view(path));
        out += '\n';
    }
    for (const auto& entry : key.values) {
        const RegValue& value = entry.second;
        out += value.type == RegType::Dword ? "D " : "S ";
        AppendEscaped(out, entry.first);
        // This space is written even for an empty name or text, so that the reader still counts
        // two fields.
        out += ' ';
        if (value.type == RegType::Dword) {
            out += std::to_string(value.dword);
        } else {
            AppendEscaped(out, value.text);
        }
        out += '\n';
    }
    for (const auto& entry : key.subkeys) {
        const std::string child = path.empty() ? entry.second->name : path + "\\" + entry.second->name;
        WriteKey(out, *entry.second, child);
    }
}

// Copies all levels below the key, so that edits to the copy do not touch the live tree.
std::unique_ptr<RegistryStore::Key> CloneKey(const RegistryStore::Key& key)
{
    auto copy = std::make_unique<RegistryStore::Key>();
    copy->name = key.name;
    copy->values = key.values;
    for (const auto& entry : key.subkeys) {
        copy->subkeys.emplace(entry.first, CloneKey(*entry.second));
    }
    return copy;
}

// Adds each key missing along the path and returns the last one. A new key keeps the spelling
// given here; an existing one keeps its own.
RegistryStore::Key* WalkOrCreate(RegistryStore::Key& root, std::string_view path)
{
    RegistryStore::Key* key = &root;
    for (const std::string_view part : SplitKeyPath(path)) {
        auto found = key->subkeys.find(std::string(part));
        if (found == key->subkeys.end()) {
            auto child = std::make_unique<RegistryStore::Key>();
            child->name = std::string(part);
            found = key->subkeys.emplace(std::string(part), std::move(child)).first;
        }
        key = found->second.get();
    }
    return key;
}

// Like WalkOrCreate, but adds nothing: null as soon as a part is missing, and the root for an
// empty path.
const RegistryStore::Key* Walk(const RegistryStore::Key& root, std::string_view path)
{
    const RegistryStore::Key* key = &root;
    for (const std::string_view part : SplitKeyPath(path)) {
        const auto found = key->subkeys.find(std::string(part));
        if (found == key->subkeys.end()) {
            return nullptr;
        }
        key = found->second.get();
    }
    return key;
}

// Splits a line into its tag and up to two fields separated by single spaces.
struct Line {
    std::string_view tag, first, second;
    int fields = 0;
};

Line SplitLine(std::string_view line)
{
    Line out;
    size_t cut = line.find(' ');
    out.tag = line.substr(0, cut);
    if (cut == std::string_view::npos) {
        return out;
    }
    line.remove_prefix(cut + 1);
    cut = line.find(' ');
    out.first = line.substr(0, cut);
    out.fields = 1;
    if (cut != std::string_view::npos) {
        // The second field takes the rest of the line, spaces included: "D n 1 2" gives "1 2",
        // which then fails as a number. "K a b" has two fields and is refused as a key line.
        out.second = line.substr(cut + 1);
        out.fields = 2;
    }
    return out;
}

}  // namespace

// Orders names without regard to ASCII case: neither of "Run" and "RUN" is less, so they count as
// the same name. When one name begins with the other, the shorter comes first. Bytes compare as
// unsigned, which puts those from 0x80 up after ASCII.
bool RegistryStore::KeyLess::operator()(const std::string& a, const std::string& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]);
        const char y = Lower(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() < b.size();
}

std::string RegistryStoreWrite(const RegistryStore::Key& root)
{
    std::string out(kHeader);
    out += '\n';
    // Even an empty root writes its line "K \", as it has neither values nor subkeys.
    WriteKey(out, root, std::string());
    out += kTrailer;
    out += '\n';
    return out;
}

// Gives null at the first line that does not fit, so a partly read tree never reaches the caller.
// The trailer shows that the text was not cut short, and a line after it is refused. A repeated K
// line returns to the same key, and a repeated value name replaces the earlier value.
std::unique_ptr<RegistryStore::Key> RegistryStoreRead(std::string_view text)
{
    auto root = std::make_unique<RegistryStore::Key>();
    // Stays null until the first K line, so a value line before that is refused.
    RegistryStore::Key* current = nullptr;
    bool sawHeader = false;
    bool sawTrailer = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return nullptr;  // every line, the last included, ends with LF
        }
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (sawTrailer) {
            return nullptr;
        }
        if (!sawHeader) {
            if (raw != kHeader) {
                return nullptr;
            }
            sawHeader = true;
            continue;
        }
        if (raw == kTrailer) {
            sawTrailer = true;
            continue;
        }
        const Line line = SplitLine(raw);
        if (line.tag == "K" && line.fields == 1) {
            const auto path = Unescape(line.first);
            // Depth is counted after unescaping, since "%5C" turns into a separator.
            if (!path || SplitKeyPath(*path).size() > kMaxKeyDepth) {
                return nullptr;
            }
            current = WalkOrCreate(*root, *path);
            continue;
        }
        if ((line.tag != "D" && line.tag != "S") || line.fields != 2 || current == nullptr) {
            return nullptr;
        }
        const auto name = Unescape(line.first);
        if (!name) {
            return nullptr;
        }
        RegValue value;
        if (line.tag == "D") {
            value.type = RegType::Dword;
            const char* first = line.second.data();
            const char* last = first + line.second.size();
            const auto parsed = std::from_chars(first, last, value.dword);
            // The number must fill the whole field: "12x" stops before last, and a number too
            // large for dword sets ec.
            if (parsed.ec != std::errc() || parsed.ptr != last || line.second.empty()) {
                return nullptr;
            }
        } else {
            const auto textValue = Unescape(line.second);
            if (!textValue) {
                return nullptr;
            }
            value.type = RegType::String;
            value.text = *textValue;
        }
        current->values[*name] = std::move(value);
    }
    if (!sawTrailer) {
        return nullptr;
    }
    return root;
}

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)), root_(std::make_unique<Key>())
{
    Reload();
}

// Identifies the file's state by inode, size and time in nanoseconds: 2 s and 5 ns give
// 2000000005. A file that cannot be examined gets the default stamp, so its appearing or vanishing
// shows as a change too.
RegistryStore::FileStamp RegistryStore::CurrentStamp() const
{
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        return FileStamp{};
    }
    return FileStamp{static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

int32_t RegistryStore::Reload()
{
    loadResult_ = kRegSuccess;
    writable_ = true;
    root_ = std::make_unique<Key>();
    // Taken before the read: if the file changes meanwhile, the older stamp is kept and Machine
    // reloads on its next call. Taken afterwards, it could hide that change.
    stamp_ = CurrentStamp();
    // A missing file is a normal first start: an empty, writable tree and success.
    if (!std::filesystem::exists(file_)) {
        return loadResult_;
    }
    const auto bytes = ReadWholeFile(file_.string());
    if (!bytes) {
        // Present but not readable: left as it is, and never replaced.
        loadResult_ = kRegBadStore;
        writable_ = false;
        return loadResult_;
    }
    auto parsed = RegistryStoreRead(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) {
        // Stays set although an empty store takes over, until a change is written or the store is
        // reloaded.
        loadResult_ = kRegBadStore;
        SetAside();
        return loadResult_;
    }
    root_ = std::move(parsed);
    return loadResult_;
}

void RegistryStore::SetAside()
{
    // A store that does not parse may still hold the user's settings: it is
    // never overwritten, but kept under a name that says what happened, and
    // a new store starts in its place.
    const LocalTime t = CurrentLocalTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::filesystem::path aside = file_.string() + ".unreadable-" + stamp;
    // A name already taken within the same second gets "-2", then "-3" and so on, to keep earlier
    // copies.
    for (int n = 2; std::filesystem::exists(aside) && n < 1000; ++n) {
        aside = file_.string() + ".unreadable-" + stamp + "-" + std::to_string(n);
    }
    if (::rename(file_.c_str(), aside.c_str()) != 0) {
        // Not even moved: the store stays read-only, so that no write replaces it.
        writable_ = false;
        ErrorWrite("Settings store " + file_.string() + " is unreadable and could not be moved aside; " +
                   "settings are not saved\n");
        return;
    }
    asideFile_ = aside;
    // The file has moved away, so its stamp changed. With the old one, Machine would reload at
    // once and turn loadResult_ into success.
    stamp_ = CurrentStamp();
    ErrorWrite("Settings store " + file_.string() + " is unreadable; kept as " + aside.string() +
               ", a new store starts\n");
}

std::filesystem::path RegistryStore::DefaultLocation()
{
    const char* env = std::getenv("VB_REGISTRY_FILE");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    return std::filesystem::path(UserDataFolder()) / "registry";
}

RegistryStore& RegistryStore::Machine()
{
    // One store per process, as the registry is one per machine; it follows
    // the configured location.
    static std::unique_ptr<RegistryStore> machine;
    const std::filesystem::path where = DefaultLocation();
    // A new location replaces the store object, so a reference from an earlier call must not be
    // kept across calls.
    if (!machine || machine->file() != where) {
        machine = std::make_unique<RegistryStore>(where);
    } else if (machine->CurrentStamp() != machine->stamp_) {
        // The stamp differs from the one of this store's last load or write, so something else
        // touched the file.
        machine->Reload();
    }
    return *machine;
}

// The cast is sound because root_ holds a non-const Key. Edits made through the pointer stay in
// memory until the next successful change writes the tree.
RegistryStore::Key* RegistryStore::Find(std::string_view path) { return const_cast<Key*>(Walk(*root_, path)); }

const RegistryStore::Key* RegistryStore::Find(std::string_view path) const { return Walk(*root_, path); }

// An empty path names the root, which always exists, so values can be set on it without CreateKey.
bool RegistryStore::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

// Writes a temporary file, syncs and closes it, then renames it over the store. Other readers find
// either the old file or the new one whole, and a failure before the rename leaves the old one as
// it was.
int32_t RegistryStore::Persist(const Key& root)
{
    // Set to false when the existing file could be neither read nor moved aside; writing now would
    // destroy it.
    if (!writable_) {
        return kRegWriteFault;
    }
    const std::string text = RegistryStoreWrite(root);
    const std::filesystem::path folder = file_.parent_path();
    if (!folder.empty() && !CreateFolders(folder.string())) {
        return kRegWriteFault;
    }
    // Lies beside the store, since rename cannot cross file systems. mkostemp replaces the six X
    // in place, hence the writable copy with its own null at the end.
    std::string pattern = file_.string() + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    File temp(::mkostemp(name.data(), O_CLOEXEC));
    if (!temp.IsOpen()) {
        return kRegWriteFault;
    }
    const std::string tempPath(name.data());
    // The new file keeps the access rights of the one it replaces.
    struct stat existing {};
    // With no file to replace, the new one keeps the owner-only 0600 that mkostemp gives it.
    if (::stat(file_.c_str(), &existing) == 0) {
        ::fchmod(temp.Descriptor(), existing.st_mode & 07777);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Synced before the rename; otherwise a crash could leave the store's name on a file whose
    // data never reached the disk.
    const bool written = temp.Write({bytes, text.size()}) == static_cast<int64_t>(text.size()) && temp.Sync();
    const bool closed = temp.Close();
    // The hook runs when the temporary file is complete but not yet in place; answering false
    // abandons the write like any other failure.
    if (!written || !closed || (commitHook_ != nullptr && !commitHook_(tempPath))) {
        ::unlink(tempPath.c_str());
        return kRegWriteFault;
    }
    if (::rename(tempPath.c_str(), file_.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return kRegWriteFault;
    }
    // Make the rename itself durable.
    const std::string folderText = folder.empty() ? std::string(".") : folder.string();
    const int dirFd = ::open(folderText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, since the new file is already in place under its name.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // Without the new stamp, Machine would take this store's own write for a change from outside
    // and reload.
    stamp_ = CurrentStamp();
    return kRegSuccess;
}

template <class Change>
int32_t RegistryStore::ApplyAndPersist(Change&& change)
{
    // The change is made on a copy and kept only once the file holds it, so
    // memory and file never disagree.
    std::unique_ptr<Key> next = CloneKey(*root_);
    // An error from the change drops the clone before anything is written, so tree and file stay
    // as they were.
    const int32_t rc = change(*next);
    if (rc != kRegSuccess) {
        return rc;
    }
    const int32_t written = Persist(*next);
    if (written != kRegSuccess) {
        return written;
    }
    root_ = std::move(next);
    loadResult_ = kRegSuccess;
    return kRegSuccess;
}

int32_t RegistryStore::CreateKey(std::string_view path)
{
    // An existing key is a success without a write. Otherwise missing parents are created along
    // with the key, all in one write.
    if (KeyExists(path)) {
        return kRegSuccess;
    }
    // A key the reader would refuse is never written into the file.
    if (SplitKeyPath(path).size() > kMaxKeyDepth) {
        return kRegInvalidParameter;
    }
    return ApplyAndPersist([&](Key& root) {
        WalkOrCreate(root, path);
        return kRegSuccess;
    });
}

int32_t RegistryStore::SetDword(std::string_view key, std::string_view name, uint32_t value)
{
    // Values never create their key. As it exists here, WalkOrCreate below only finds its
    // counterpart in the clone.
    if (!KeyExists(key)) {
        return kRegKeyDeleted;
    }
    return ApplyAndPersist([&](Key& root) {
        RegValue stored;
        stored.type = RegType::Dword;
        stored.dword = value;
        WalkOrCreate(root, key)->values[std::string(name)] = std::move(stored);
        return kRegSuccess;
    });
}

int32_t RegistryStore::SetString(std::string_view key, std::string_view name, std::string_view value)
{
    if (!KeyExists(key)) {
        return kRegKeyDeleted;
    }
    return ApplyAndPersist([&](Key& root) {
        RegValue stored;
        stored.type = RegType::String;
        stored.text = std::string(value);
        // Replaces a value of the same name whatever its type, so a number can become a string.
        WalkOrCreate(root, key)->values[std::string(name)] = std::move(stored);
        return kRegSuccess;
    });
}

// A missing key and a missing value give different codes; out is left untouched in both cases.
int32_t RegistryStore::QueryValue(std::string_view key, std::string_view name, RegValue& out) const
{
    const Key* found = Find(key);
    if (found == nullptr) {
        return kRegKeyDeleted;
    }
    const auto value = found->values.find(std::string(name));
    if (value == found->values.end()) {
        return kRegNotFound;
    }
    out = value->second;
    return kRegSuccess;
}

int32_t RegistryStore::EnumSubKey(std::string_view key, uint32_t index, std::string& name) const
{
    const Key* found = Find(key);
    if (found == nullptr) {
        return kRegKeyDeleted;
    }
    // Indexes follow the current order of the subkeys, so they shift with changes: after the first
    // of A, B, C is deleted, index 0 is B. A caller deleting as it goes should ask for index 0
    // again.
    if (index >= found->subkeys.size()) {
        return kRegNoMoreItems;
    }
    auto it = found->subkeys.begin();
    std::advance(it, index);
    name = it->second->name;
    return kRegSuccess;
}

namespace {
int32_t RemoveKey(RegistryStore::Key& root, std::string_view path, bool wholeTree)
{
    const auto parts = SplitKeyPath(path);
    if (parts.empty()) {
        return kRegAccessDenied;  // the root itself is never deleted
    }
    std::string parentPath;
    // For "A\B\C" this builds "A\B\"; the trailing separator is dropped when Walk splits it. A
    // single part leaves it empty, which makes the root the parent.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parentPath += std::string(parts[i]) + "\\";
    }
    auto* parent = const_cast<RegistryStore::Key*>(Walk(root, parentPath));
    if (parent == nullptr) {
        return kRegNotFound;
    }
    const auto found = parent->subkeys.find(std::string(parts.back()));
    if (found == parent->subkeys.end()) {
        return kRegNotFound;
    }
    // Only subkeys block a plain delete; the key's own values go with it.
    if (!wholeTree && !found->second->subkeys.empty()) {
        return kRegAccessDenied;
    }
    parent->subkeys.erase(found);
    return kRegSuccess;
}
}  // namespace

int32_t RegistryStore::DeleteKey(std::string_view path)
{
    return ApplyAndPersist([&](Key& root) { return RemoveKey(root, path, false); });
}

int32_t RegistryStore::DeleteTree(std::string_view path)
{
    // Unlike DeleteKey, removes the subkeys too. The whole tree goes in one write, so a failure
    // cannot leave half of it deleted.
    return ApplyAndPersist([&](Key& root) { return RemoveKey(root, path, true); });
}

}  // namespace vbp
