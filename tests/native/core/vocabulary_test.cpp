/*
 * Pins the names and numeric positions of the package and transaction enums. For package kinds the
 * whole name table is walked, from name to variant and back; the other enums are sampled.
 */
#include "native/core/vocabulary.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The index of each variant is what stored formats keep; the names are what they write.
TEST(Vocabulary, NamesRoundTripInDeclarationOrder) {
  for (std::size_t i = 0; i < kPackageKindNames.size(); ++i) {
    const auto kind = package_kind_from_name(kPackageKindNames[i]);
    ASSERT_TRUE(kind);
    EXPECT_EQ(static_cast<std::size_t>(*kind), i);
    EXPECT_EQ(name_of(*kind), kPackageKindNames[i]);
  }
  EXPECT_EQ(name_of(PackageSystem::ArchPkg), "ArchPkg");
  // Inserting a variant in front of one of these shifts its number, and stored data would then be
  // read as a different variant.
  EXPECT_EQ(static_cast<int>(PackageSystem::Flatpak), 3);
  EXPECT_EQ(static_cast<int>(TransactionAction::Downgrade), 2);
  EXPECT_EQ(static_cast<int>(OperationKind::Uninstall), 3);
  EXPECT_EQ(name_of(Os::FreeBsd), "FreeBsd");
  EXPECT_EQ(name_of(Arch::Riscv64), "Riscv64");
  EXPECT_EQ(name_of(TransactionOutcome::Kind::RestartInitiated), "RestartInitiated");
}

TEST(Vocabulary, LookupsAreExactAndCaseSensitive) {
  EXPECT_FALSE(os_from_name("windows"));
  EXPECT_FALSE(arch_from_name("x64"));
  EXPECT_FALSE(package_kind_from_name("Msi "));
  // Each enum has its own lookup: Downgrade names a transaction action but no operation kind.
  EXPECT_FALSE(operation_kind_from_name("Downgrade"));
  EXPECT_EQ(transaction_action_from_name("Downgrade"), TransactionAction::Downgrade);
  EXPECT_EQ(transaction_outcome_kind_from_name("Failed"), TransactionOutcome::Kind::Failed);
}

TEST(Vocabulary, OutcomeEqualityIncludesTheExitCode) {
  EXPECT_EQ(TransactionOutcome::failed(1603), TransactionOutcome::failed(1603));
  // Same kind, different code: comparing the kinds alone would make these two equal.
  EXPECT_NE(TransactionOutcome::failed(1603), TransactionOutcome::failed(-1));
  EXPECT_NE(TransactionOutcome::completed(), TransactionOutcome::interrupted());
}

}  // namespace
}  // namespace orvane
