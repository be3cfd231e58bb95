/*
 * Reads and writes property lists as Values through libplist. Reading runs bytes through
 * plistnode::parse, then toValue walks the tree recursively, turning UIDs into one-key CF$UID
 * dictionaries. Writing first builds a libplist tree with toNode, which refuses nil, null,
 * objects, strings or keys holding NUL or non-UTF-8 bytes, and out-of-range dates, then hands that
 * tree to plistnode::serialize. The file helpers read a whole file, or write through a temporary
 * file that is fsynced and renamed over the target, and report failures as cocoa errors carrying
 * the POSIX error.
 */
#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/PlistNode.h"
#include "platform/foundation/Random.h"

namespace ns {

namespace {

using plistnode::Node;

void failPlist(Error* error, long code, std::string detail) {
    // The error out-parameter may be null.
    if (error) *error = cocoaError(code, std::move(detail));
}

Value toValue(plist_t node, std::size_t depth) {
    // depth counts levels from the root at 0.
    if (depth > plistnode::kMaxDepth) return {};  // the parse guard keeps trees shallower
    switch (plist_get_node_type(node)) {
        case PLIST_UID: {
            std::uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            // A UID becomes the one-key CF$UID dictionary form used by keyed archives.
            return Value::dictionary({{"CF$UID", Value(static_cast<long long>(uid))}});
        }
        case PLIST_ARRAY: {
            Array out;
            std::uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i)
                out.push_back(toValue(plist_array_get_item(node, i), depth + 1));
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null key marks the end of the dictionary.
                if (!key) break;
                std::string name(key);
                // Each key is copied into name and then released with free, as is the iterator
                // afterwards.
                std::free(key);
                // Entries without an item are skipped.
                if (item) out.set(std::move(name), toValue(item, depth + 1));
            }
            std::free(it);
            return Value(std::move(out));
        }
        default:
            return plistnode::scalarValue(node);
    }
}

// Builds the libplist tree of a Value; empty with *why set for what a property list cannot hold.
Node toNode(const Value& v, std::string* why) {
    auto refuse = [&](const char* text) {
        *why = text;
        return Node();
    };
    switch (v.kind()) {
        case Value::Kind::Bool:
            return Node(plist_new_bool(v.boolValue()));
        case Value::Kind::Integer:
            // Negative integers go in as two's complement: -1 is stored as 0xFFFFFFFFFFFFFFFF, and
            // scalarValue casts it back.
            return Node(plist_new_uint(static_cast<std::uint64_t>(v.longLongValue())));
        case Value::Kind::Double:
            return Node(plist_new_real(v.doubleValue()));
        case Value::Kind::String:
            // plist_new_string takes a C string, so an embedded NUL would cut the text.
            if (v.string().find('\0') != std::string::npos)
                return refuse("A string holds a NUL character, which a property list cannot keep.");
            if (!plistnode::isUtf8(v.string())) return refuse("A string is not UTF-8 text.");
            return Node(plist_new_string(v.string().c_str()));
        case Value::Kind::Data: {
            const Data& d = v.data();
            return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Kind::Date:
            return plistnode::dateNode(v.date(), why);
        case Value::Kind::Array: {
            Node out(plist_new_array());
            for (const Value& item : v.array()) {
                Node child = toNode(item, why);
                // On failure, out's deleter frees the partly built tree.
                if (!child) return nullptr;
                // release hands the child's ownership to the array.
                plist_array_append_item(out.get(), child.release());
            }
            return out;
        }
        case Value::Kind::Dictionary: {
            Node out(plist_new_dict());
            for (const auto& [key, item] : v.dictionary()) {
                if (key.find('\0') != std::string::npos)
                    return refuse("A key holds a NUL character, which a property list cannot keep.");
                if (!plistnode::isUtf8(key)) return refuse("A key is not UTF-8 text.");
                Node child = toNode(item, why);
                if (!child) return nullptr;
                plist_dict_set_item(out.get(), key.c_str(), child.release());
            }
            return out;
        }
        case Value::Kind::Nil:
            return refuse("Property list invalid for format (nil).");
        case Value::Kind::Null:
            return refuse("Property list invalid for format (null).");
        case Value::Kind::Object:
            return refuse("Property list invalid for format (object).");
    }
    return nullptr;
}

// The cocoa error carries strerror text and the path, with the POSIX error attached as its
// underlying error.
Error posixFileError(long code, const std::string& path, int err) {
    Error e = cocoaError(code, std::strerror(err), path);
    e.userInfo.set(UnderlyingErrorKey, errorValue(Error(POSIXErrorDomain, err)));
    return e;
}

bool writeAll(int fd, const Data& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // Retries on EINTR; a zero-byte write counts as failure so the loop cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readFile(const std::string& path, Data& out, int& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    // Reads in 64 KiB chunks appended to out, which is not cleared first.
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

}  // namespace

Value PropertyListSerialization::propertyListWithData(const Data& data, Error* error,
                                                      PropertyListFormat* format) {
    std::string why;
    Node root = plistnode::parse(data, &why, format);
    if (!root) {
        failPlist(error, PropertyListReadCorruptError, why);
        return {};
    }
    return toValue(root.get(), 0);
}

std::optional<Data> PropertyListSerialization::dataWithPropertyList(const Value& plist,
                                                                    PropertyListFormat format, Error* error) {
    // Other formats are refused before any tree is built.
    if (format != PropertyListXMLFormat_v1_0 && format != PropertyListBinaryFormat_v1_0) {
        failPlist(error, PropertyListWriteInvalidError, "Only XML and binary property lists are written.");
        return std::nullopt;
    }
    std::string why;
    Node root = toNode(plist, &why);
    if (!root) {
        failPlist(error, PropertyListWriteInvalidError, why);
        return std::nullopt;
    }
    auto out = plistnode::serialize(root.get(), format);
    if (!out) failPlist(error, PropertyListWriteInvalidError, "The property list could not be written.");
    return out;
}

bool PropertyListSerialization::propertyListIsValidForFormat(const Value& plist, PropertyListFormat format) {
    std::string why;
    // Valid means a tree can be built; the tree is discarded at once.
    return (format == PropertyListXMLFormat_v1_0 || format == PropertyListBinaryFormat_v1_0) &&
           toNode(plist, &why) != nullptr;
}

Value readPlistFile(const std::string& path, Error* error) {
    Data data;
    int err = 0;
    if (!readFile(path, data, err)) {
        if (error)
            *error =
                posixFileError(err == ENOENT ? FileReadNoSuchFileError : FileReadUnknownError, path, err);
        return {};
    }
    return PropertyListSerialization::propertyListWithData(data, error);
}

bool writePlistFile(const Value& plist, const std::string& path, PropertyListFormat format, Error* error) {
    auto data = PropertyListSerialization::dataWithPropertyList(plist, format, error);
    return data && writeFileAtomically(*data, path, error);
}

bool writeFileAtomically(const Data& data, const std::string& path, Error* error) {
    // A plain open() on a random name rather than mkstemp, so thread analysis sees the descriptor.
    std::string temp;
    int fd = -1;
    // Six random characters, each one of 62, are appended after a dot; O_EXCL refuses an existing
    // file, so a new name is tried on EEXIST.
    do {
        unsigned char bytes[6];
        randomBytes(bytes, sizeof bytes);
        temp = path + ".";
        for (unsigned char byte : bytes)
            temp += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[byte % 62];
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) {
        if (error) *error = posixFileError(FileWriteUnknownError, path, errno);
        return false;
    }
    struct stat existing {};
    // Keeps the existing file's permission bits, or 0644 for a new file; the temporary stays 0600
    // until then.
    mode_t mode = ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
    // fsync runs before the rename, so the new contents reach disk before they replace the file.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    // errno is saved at once, before close can change it.
    int err = errno;
    // A close failure is reported only when nothing failed earlier.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // Any failure removes the temporary file.
    if (!ok) {
        ::unlink(temp.c_str());
        if (error) *error = posixFileError(FileWriteUnknownError, path, err);
    }
    return ok;
}

}  // namespace ns
