#include "compiler/rights.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

std::string Owner(HostFiles& files, const FileInfo& info, bool with_mode) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", info.mode);
  const std::string owner = files.UserName(info.uid) + ":" + files.GroupName(info.gid);
  return with_mode ? owner + " with mode " + mode : owner;
}

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// The extended attributes worth carrying: the access ACL, and the
// attributes of the user, security and trusted name spaces.  A default ACL
// belongs to directories only.
bool Carried(std::string_view name) {
  return name == kAccessAcl || name.starts_with("user.") || name.starts_with("security.") ||
         name.starts_with("trusted.");
}

// Those that only a privileged process may set, and whose loss is no
// news to one that is not.
bool Privileged(std::string_view name) { return name.starts_with("security.") || name.starts_with("trusted."); }

// An access ACL as the host stores it: a version word, then entries of a
// tag, the permission bits (4 read) and a user or group number.
struct AclEntry {
  unsigned tag;
  unsigned perm;
  long id;
};
constexpr unsigned kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;

std::vector<AclEntry> ParseAcl(std::string_view bytes) {
  std::vector<AclEntry> entries;
  const auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
  };
  for (size_t at = 4; at + 8 <= bytes.size(); at += 8) {
    entries.push_back({le(at, 2), le(at + 2, 2), static_cast<long>(static_cast<int32_t>(le(at + 4, 4)))});
  }
  return entries;
}

// Whether the user `id` (when `is_user`) or the members of the group `id`
// can read a file with `info`'s owner, group and mode and the access ACL
// `acl` (empty for none), as the host decides: the first class that
// matches decides alone.  The owner goes by the owner bits; then a user
// of the ACL by that entry; then one in the file's group or a group of the
// ACL (a user's own group and the groups the user is a member of, as the
// board's process has them) by those entries, read access if any of them
// gives it, none otherwise; only then the other bits.
bool CanRead(HostFiles& files, const FileInfo& info, const std::vector<AclEntry>& acl, bool is_user, long id) {
  if (is_user && id == 0) return true;  // root reads whatever the rights
  if (is_user && info.uid == id) return (info.mode & 0400) != 0;
  unsigned mask = 7, group_obj = (info.mode >> 3) & 7;
  for (const AclEntry& e : acl) {
    if (e.tag == kAclMask) mask = e.perm;
    if (e.tag == kAclGroupObj) group_obj = e.perm;
  }
  for (const AclEntry& e : acl) {
    if (e.tag == kAclUser && is_user && e.id == id) return (e.perm & mask & 4) != 0;
  }
  const auto member = [&](long gid) { return is_user ? files.InGroup(id, gid) : gid == id; };
  bool in_group_class = false;
  if (member(info.gid)) {
    if ((group_obj & mask & 4) != 0) return true;
    in_group_class = true;
  }
  for (const AclEntry& e : acl) {
    if (e.tag != kAclGroup || !member(e.id)) continue;
    if ((e.perm & mask & 4) != 0) return true;
    in_group_class = true;
  }
  return !in_group_class && (info.mode & 0004) != 0;
}

// Who of the old file's owner and group could read it and could not read
// the new one; empty when nobody loses access.
std::string Lockout(HostFiles& files, const FileInfo& old, const std::vector<AclEntry>& old_acl, const FileInfo& now,
                    const std::vector<AclEntry>& new_acl) {
  std::vector<std::string> who;
  std::string user, group;
  if (CanRead(files, old, old_acl, true, old.uid) && !CanRead(files, now, new_acl, true, old.uid)) {
    user = files.UserName(old.uid);
    who.push_back(user + " (its owner)");
  }
  if (CanRead(files, old, old_acl, false, old.gid) && !CanRead(files, now, new_acl, false, old.gid)) {
    group = files.GroupName(old.gid);
    who.push_back("the group " + group);
  }
  if (who.empty()) return {};
  std::vector<std::string> ways;
  if (!user.empty()) ways.push_back(user);
  ways.push_back("as root");
  if (!group.empty()) ways.push_back("as a member of " + group);
  std::string as = ways[0];
  for (size_t i = 1; i < ways.size(); ++i)
    as += (ways.size() == 2 ? " or " : i + 1 == ways.size() ? ", or " : ", ") + ways[i];
  return (who.size() == 2 ? who[0] + " and " + who[1] : who[0]) + " would lose read access: the new file can only be " +
         Owner(files, now, true) + " here; run the compile as " + as;
}

}  // namespace

CarriedRights CarryRights(HostFiles& files, int handle, const std::string& path) {
  CarriedRights out;
  FileInfo old, now;
  if (handle < 0 || files.Stat(path, true, old) < 0 || old.kind != FileInfo::Kind::kRegular) return out;
  if (files.StatHandle(handle, now) < 0) return out;
  int refused = 0;
  if (now.uid != old.uid || now.gid != old.gid) {
    refused = -files.ChangeOwner(handle, old.uid, old.gid);
    if (refused != 0 && now.gid != old.gid) files.ChangeOwner(handle, -1, old.gid);
  }
  // After the owner: a change of owner may clear bits of the mode (setuid,
  // setgid).  A file system with one mode for all its files (FAT) refuses a
  // change, not the mode it already has.
  if (now.mode != old.mode) {
    if (int r = files.ChangeMode(handle, old.mode); r < 0 && refused == 0) refused = -r;
  }
  // A host with attributes beside the mode (read-only, hidden; on Linux the
  // inode flags a user may set, such as no-dump) hands those on as well: a
  // hidden pair the board keeps out of sight stays so.
  if (now.attributes != old.attributes) {
    if (int r = files.ChangeAttributes(handle, old.attributes); r < 0 && refused == 0) refused = -r;
  }
  // The extended attributes last: the access ACL sets the group bits of the
  // mode to its mask, as the old file had them.
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<AclEntry> old_acl, new_acl;
  std::vector<std::string> lost;
  int lost_why = 0;
  if (files.ReadAttributes(path, attrs) == 0) {
    for (const auto& [name, value] : attrs) {
      if (!Carried(name)) continue;
      if (name == kAccessAcl) old_acl = ParseAcl(value);
      if (const int r = files.WriteAttribute(handle, name, value); r < 0) {
        if (Privileged(name) && (r == -EPERM || r == -EACCES)) continue;
        lost.push_back("'" + name + "'");
        lost_why = -r;
      } else if (name == kAccessAcl) {
        new_acl = old_acl;
      }
    }
  }
  if (!lost.empty()) {
    std::string names;
    for (const std::string& n : lost) names += (names.empty() ? "" : ", ") + n;
    out.notes.push_back("kelvo: '" + path + "' lost its extended attribute" + (lost.size() == 1 ? " " : "s ") + names +
                        ": " + files.ErrorText(lost_why));
  }
  // The old file's mode is what KeepMode holds the new one to, and tells
  // of where it cannot (a setgid bit the host drops for a user not in the
  // file's group); a mode the line about the owner tells of stays as it is.
  out.mode = static_cast<int>(old.mode);
  if (files.StatHandle(handle, now) < 0) return out;
  out.lockout = Lockout(files, old, old_acl, now, new_acl);
  if (refused == 0) return out;
  if (now.uid == old.uid && now.gid == old.gid && now.mode == old.mode && now.attributes == old.attributes) return out;
  const bool modes = now.mode != old.mode;
  if (modes) out.mode = static_cast<int>(now.mode);
  out.notes.insert(out.notes.begin(), "kelvo: '" + path + "' now belongs to " + Owner(files, now, modes) + ", not " +
                                          Owner(files, old, modes) + " as before: " + files.ErrorText(refused));
  return out;
}

std::string KeepMode(HostFiles& files, int handle, const std::string& path, int mode) {
  FileInfo now;
  if (mode < 0 || handle < 0 || files.StatHandle(handle, now) < 0) return {};
  const unsigned want = static_cast<unsigned>(mode);
  if (now.mode == want) return {};
  const int r = files.ChangeMode(handle, want);
  // A host may take the call and still leave a bit off (setgid, for a user
  // not in the file's group): the mode it keeps is what counts.
  if (r == 0 && (files.StatHandle(handle, now) < 0 || now.mode == want)) return {};
  const unsigned lost = want & ~now.mode & 07000;
  std::string bits;
  for (const auto& [bit, name] : {std::pair{04000u, "setuid"}, {02000u, "setgid"}, {01000u, "sticky"}}) {
    if ((lost & bit) != 0) bits += (bits.empty() ? "" : " and ") + std::string(name);
  }
  const bool one = lost == 04000 || lost == 02000 || lost == 01000;
  const std::string why =
      r < 0 ? files.ErrorText(-r) : std::string("the host does not keep ") + (one ? "it" : "them") + " for this user";
  char modes[40];
  if (bits.empty()) {
    std::snprintf(modes, sizeof modes, "%04o, not %04o", now.mode, want);
    return "kelvo: '" + path + "' has mode " + modes + " as before: " + why;
  }
  std::snprintf(modes, sizeof modes, "%04o became %04o", want, now.mode);
  return "kelvo: '" + path + "' lost its " + bits + (one ? " bit" : " bits") + " (mode " + modes + "): " + why;
}

}  // namespace kelvo
