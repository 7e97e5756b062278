/*
 * Checks what planning captures from an installed app, which handles it keeps open, and which
 * requests it refuses before anything runs. Most cases install through the real executor, then
 * change the files or the owned record and plan again, so planning meets the disk and the record
 * as they are at that moment. A plan owns its open handles, so it has to be gone before a test
 * moves or deletes the folders it holds. The last tests cover the order of version tags and the
 * actions that may go against it.
 */
#include "native/portable/operation_planning.h"

#include <gmock/gmock.h>

#include "tests/native/portable/operation_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::portable::test {
namespace {

struct Planning : ::testing::Test, OperationBed {
  // Four files in three folders, counting the root: the root itself, lib and resources. The handle
  // counts below rest on this layout.
  AppFiles files{{"lumivar.exe", native_program()},
                 {"lib/a.dat", "a"},
                 {"lib/b.dat", "b"},
                 {"resources/app.pak", "pak"}};

  // Goes through a whole transaction, so the bed must not hold a record of the app yet: a second
  // install would be refused.
  void install(const std::string& version = "1.4.0") { run_ok(TransactionAction::Install, archive(version, files)); }

  // Set by a row's change and cleared before each row; when it is not empty, the row is not
  // planned at all.
  std::string unplanted;  // why a row's link could not be made on this system

  // Copies the files and folders below `from` into `to`, replacing files that are there.
  static void copy_tree(const fs::path& from, const fs::path& to) {
    // A folder is visited before its contents, so each target folder exists before its files are
    // written. Files that exist only in the target stay, which is why the caller removes the
    // changed folders first.
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      const fs::path target = to / fs::relative(e.path(), from);
      if (e.is_directory()) {
        fs::create_directories(target);
      } else {
        Bed::put(target, Bed::get(e.path()));
      }
    }
  }

  // Rewrites the owned record of the app.
  void edit_record(const std::function<void(inventory::RecordInput&)>& edit) {
    // Edits the first record, so the app must be installed, and writes the whole list back as a
    // new snapshot.
    auto all = records();
    edit(all.front());
    Bed::put(state_host / "owned-inventory-v1.json", snapshot_of(all));
  }
};

// With no installation there is nothing to capture or to hold, but the plan still names the acting
// user.
TEST_F(Planning, AnInstallCapturesNothingAndHoldsNothing) {
  const Archive a = archive("1.0.0", files);
  auto op = plan(TransactionAction::Install, a.pin);
  ASSERT_TRUE(op) << op.error();
  EXPECT_TRUE(op->captured_program_files.empty());
  EXPECT_TRUE(op->held_program_files.empty());
  EXPECT_TRUE(op->held_parent_directories.empty());
  EXPECT_FALSE(op->prior_record);
  EXPECT_EQ(op->actor, inventory::PrincipalInput::windows_sid(sid()));
}

TEST_F(Planning, CapturesEachRecordedFileAsItIsNow) {
  install();
  // Four files in three folders: one handle per present file, one per distinct folder.
  auto whole = plan(TransactionAction::Uninstall, std::nullopt);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->held_program_files.size(), 4u);
  EXPECT_EQ(whole->held_parent_directories.size(), 3u);
  EXPECT_EQ(whole->captured_program_files.at("lib/a.dat")->sha256, sha256_hex(std::string("a")));
  // Assigning an error destroys the plan and closes its handles, which could otherwise stop the
  // rows below from moving or deleting the folders.
  whole = orvane::fail(std::string());

  // The error field has three forms: empty means planning passes and present is compared, "*"
  // accepts any refusal, and other text must match exactly.
  struct Row {
    std::string name;
    std::function<void(Planning&)> change;
    std::map<std::string, bool> present;  // captured presence by path
    std::string error;                    // empty: planning passes
  };
  const std::vector<Row> rows{
      {"file gone", [](Planning& b) { fs::remove(b.root_host / "resources" / "app.pak"); },
       {{"lib/a.dat", true}, {"lib/b.dat", true}, {"lumivar.exe", true}, {"resources/app.pak", false}}, ""},
      {"parent gone", [](Planning& b) { fs::remove_all(b.root_host / "lib"); },
       {{"lib/a.dat", false}, {"lib/b.dat", false}, {"lumivar.exe", true}, {"resources/app.pak", true}}, ""},
      {"parent is a file", [](Planning& b) {
         fs::remove_all(b.root_host / "lib");
         // A file now stands where the record needs a folder. Unlike a missing parent, which
         // counts its files as absent, this must be refused.
         Bed::put(b.root_host / "lib", "not a folder");
       }, {}, "*"},
      {"file replaced by a link", [](Planning& b) {
         fs::remove(b.root_host / "lib" / "a.dat");
         // The link points at b.dat beside it, a real file, so planning that followed links would
         // find content here instead of refusing.
         if (const auto link = orvane::test::make_file_link(b.root_host / "lib" / "a.dat", "b.dat"); !link) {
           b.unplanted = link.why;
         }
       }, {}, "*"},
      {"symlink entry", [](Planning& b) {
         b.edit_record([](inventory::RecordInput& r) {
           std::get<inventory::FilesystemInstallation>(r.installation.variant)
               .entries.push_back({inventory::SymlinkEntry{"link", "lumivar.exe"}});
         });
       // The store refuses a link entry in a portable record before planning looks at it.
       }, {}, "This inventory entry/link type is unsupported for its package. Preserve the installation."},
      {"root replaced", [](Planning& b) {
         // Moved, not deleted, so that the original folder keeps its identity and can be put back.
         // The new folder has the same path but another identity, which is what planning must
         // notice.
         fs::rename(b.root_host, b.root_host.parent_path() / "Lumivar.old");
         fs::create_directories(b.root_host);
       }, {}, std::string(sentences::kRootReplaced)},
      {"recorded root elsewhere", [](Planning& b) {
         b.edit_record([](inventory::RecordInput& r) {
           std::get<inventory::FilesystemInstallation>(r.installation.variant).root = "C:\\apps\\Other";
         });
       }, {}, std::string(sentences::kRecordedRootChanged)},
      {"machine scope", [](Planning& b) {
         b.edit_record([](inventory::RecordInput& r) { r.scope = inventory::ScopeInput::machine(); });
       }, {}, std::string(sentences::kCurrentUserRecord)},
  };
  std::string skipped;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Planning& bed = *this;
    // The inventory and the files are saved before the change, because every row starts from the
    // same installation.
    const std::string saved_inventory = *inventory_bytes();
    const fs::path saved = temp.path() / "saved";
    fs::remove_all(saved);
    copy_tree(root_host, saved);
    unplanted.clear();
    row.change(bed);
    if (!unplanted.empty()) {
      skipped = row.name + ": " + unplanted;
    } else {
      auto op = plan(TransactionAction::Uninstall, std::nullopt);
      if (row.error.empty()) {
        ASSERT_TRUE(op) << op.error();
        std::map<std::string, bool> present;
        // A missing file stays in the map without evidence, so absence is recorded and not merely
        // left out.
        for (const auto& [path, evidence] : op->captured_program_files) present[path] = evidence.has_value();
        EXPECT_EQ(present, row.present);
        std::size_t count = 0;
        // Adds the booleans as 0 or 1. For "parent gone" the two lib files are absent and two
        // others present, so two file handles are expected.
        for (const auto& [path, is] : row.present) count += is;
        EXPECT_EQ(op->held_program_files.size(), count);
      } else if (row.error == "*") {
        EXPECT_FALSE(op);
      } else {
        ASSERT_FALSE(op);
        EXPECT_EQ(op.error().message(), row.error);
      }
    }
    // Put the installation back as it was, the root's own folder included.
    if (fs::exists(root_host.parent_path() / "Lumivar.old")) {
      // The original folder is renamed back, since a copy would have a new identity and the later
      // rows would fail with kRootReplaced. The plan went out of scope above, so its handles are
      // closed by now.
      fs::remove_all(root_host);
      fs::rename(root_host.parent_path() / "Lumivar.old", root_host);
    } else {
      // remove_all also removes a plain file, as "parent is a file" leaves one named lib;
      // copy_tree could not make its folder over it.
      fs::remove_all(root_host / "lib");
      fs::remove_all(root_host / "resources");
      copy_tree(saved, root_host);
    }
    Bed::put(state_host / "owned-inventory-v1.json", saved_inventory);
  }
  // Skipping waits until the end, so a system without file links still runs the other rows.
  if (!skipped.empty()) GTEST_SKIP() << "this system cannot make a file link (" << skipped << ")";
}

// A CaptureState keeps one folder handle per parent key. Opening the same folder again under that
// key is fine and adds no handle, while a different folder under it means that the parent was
// swapped during the review.
TEST_F(Planning, OneParentKeyMayNotMeetTwoFolders) {
  fs::create_directories(root_host / "one");
  fs::create_directories(root_host / "two");
  platform::OpenOptions o;
  o.directory = true;
  auto open = [&](const char* name) {
    return value(platform::open_path(machine, root + "\\" + name, o), name);
  };
  CaptureState state;
  auto first = capture_reviewed_program(state, "lib", open("one"));
  ASSERT_TRUE(first) << first.error();
  auto same = capture_reviewed_program(state, "lib", open("one"));
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, *first);  // the held handle, the new one closed
  EXPECT_EQ(state.held.size(), 1u);
  auto other = capture_reviewed_program(state, "lib", open("two"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), sentences::kParentChangedIdentity);
  // Another key may name another folder.
  EXPECT_TRUE(capture_reviewed_program(state, "bin", open("two")));
  // The refused folder was not added: one handle for lib and one for bin make two.
  EXPECT_EQ(state.held.size(), 2u);
}

// The first rows run before any install, so the update with a valid pin fails only for want of a
// record. After the install the same sentence refuses a second install: Install needs the record
// absent, Update needs it present.
TEST_F(Planning, RequestRefusals) {
  const Archive a = archive("1.0.0", files);
  release::VerifiedPackage other_repo = a.pin;
  // Each altered pin differs from the valid one in a single field, so the refusal can come only
  // from that field.
  other_repo.repo = "quorvale/belmuth";
  release::VerifiedPackage msi = a.pin;
  msi.kind = PackageKind::Msi;
  struct Row {
    TransactionAction action;
    std::optional<release::VerifiedPackage> pin;
    std::string_view error;
  };
  const std::vector<Row> before_install{
      {TransactionAction::Uninstall, a.pin, sentences::kUninstallWithPin},
      {TransactionAction::Install, std::nullopt, sentences::kPinRequired},
      {TransactionAction::Install, other_repo, sentences::kOnlyThisAppsZip},
      {TransactionAction::Install, msi, sentences::kOnlyThisAppsZip},
      {TransactionAction::Update, a.pin, sentences::kRecordPresence},
  };
  for (const auto& row : before_install) {
    auto op = plan(row.action, row.pin);
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().message(), row.error);
  }
  // Called directly, because the bed's plan takes only an action and a pin, and these two cases
  // need another app name or state folder.
  auto unknown = plan_portable_operation(machine, witness("C:\\state"), witness(root), "nope",
                                         TransactionAction::Install, a.pin, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), sentences::kUnknownCreativeApp);
  auto missing_state = plan_portable_operation(machine, witness("C:\\nostate"), witness(root), "lumivar",
                                               TransactionAction::Install, a.pin, std::nullopt);
  ASSERT_FALSE(missing_state);
  EXPECT_EQ(missing_state.error().message(), sentences::kStateMustExist);

  install("1.0.0");
  auto again = plan(TransactionAction::Install, a.pin);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), sentences::kRecordPresence);
}

// An empty error means the update may go ahead; equal tags pass too, so the same version can be
// installed over itself.
TEST(VersionOrder, UpdatesFollowTheTotalOrder) {
  struct Row {
    std::string_view from, to, error;
  };
  // Numbers compare as numbers, so 1.10.0 is above 1.4.0, and a prerelease is below its release.
  // Build metadata counts here, although semantic versioning ignores it for precedence: build.10
  // is above build.2, a word such as "a" is above the number 9, and 1.2.0 is above its shorter
  // prefix 1.2. Tags that are no version have no order and are refused in either position.
  const std::vector<Row> rows{
      {"v1.4.0", "v1.3.9", sentences::kDowngrade},
      {"v1.4.0", "v1.4.0", ""},
      {"v1.4.0", "V1.10.0", ""},
      {"v2.0.0-rc.1", "v2.0.0", ""},
      {"v2.0.0", "v2.0.0-rc.1", sentences::kDowngrade},
      {"v2.0.0+build.2", "v2.0.0+build.10", ""},
      {"v2.0.0+build.10", "v2.0.0+build.2", sentences::kDowngrade},
      {"v2.0.0+build.a", "v2.0.0+build.9", sentences::kDowngrade},
      {"v2.0.0+1.2", "v2.0.0+1.2.0", ""},
      {"nightly", "v1.0.0", sentences::kUnorderedTag},
      {"v1.0.0", "latest", sentences::kUnorderedTag},
  };
  for (const auto& row : rows) {
    const auto checked = check_update_order(row.from, row.to);
    EXPECT_EQ(checked ? "" : checked.error().message(), row.error) << row.from << " -> " << row.to;
  }
}

// The same lower pin is refused as Update and accepted as Downgrade, so the action decides and not
// the archive. Update also accepts the installed version itself.
TEST_F(Planning, UpdatesRefuseADowngradeThatTheActionDoesNotAllow) {
  install("1.4.0");
  const Archive lower = archive("1.3.9", files);
  auto update = plan(TransactionAction::Update, lower.pin);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().message(), sentences::kDowngrade);
  update = orvane::fail(std::string());
  EXPECT_TRUE(plan(TransactionAction::Downgrade, lower.pin));
  EXPECT_TRUE(plan(TransactionAction::Update, archive("1.4.0", files).pin));
  // The files are those already installed, but the pin names 1.4.1 over 1.4.0. Repair refuses
  // this, although an update in that direction would be in order.
  auto repair = plan(TransactionAction::Repair, archive("1.4.1", files).pin);
  ASSERT_FALSE(repair);
  EXPECT_EQ(repair.error().message(), sentences::kRepairIdentical);
}

}  // namespace
}  // namespace orvane::portable::test
