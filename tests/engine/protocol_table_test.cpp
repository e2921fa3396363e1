// The protocol table: what the account file's letters, the command line's names and the
// settings' ports stand for.
#include <gtest/gtest.h>

#include <set>

#include "mailfilter/engine/protocol.h"

namespace engine {
namespace {

TEST(ProtocolTableTest, LettersNamesAndPortsOfEachProtocol) {
  struct Case {
    char letter;
    const char* name;
    const char* option;
    int defaultPort, tlsPort;
    int32_t store::FilterSettings::*setting;
  } const cases[] = {
      {'P', "POP3", "pop3", 110, 995, &store::FilterSettings::pop3Port},
      {'I', "IMAP", "imap", 143, 993, &store::FilterSettings::imapPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Protocol& protocol = ProtocolForLetter(c.letter);
    EXPECT_EQ(protocol.name, c.name);
    EXPECT_EQ(ProtocolNamed(c.name), &protocol);
    EXPECT_EQ(ProtocolNamed(c.option), &protocol);
    EXPECT_EQ(protocol.defaultPort, c.defaultPort);
    EXPECT_EQ(protocol.tlsPort, c.tlsPort);
    EXPECT_EQ(protocol.portSetting, c.setting);
    // The settings' own defaults are the protocol's plain ports.
    EXPECT_EQ(store::FilterSettings{}.*protocol.portSetting, c.defaultPort);
  }
  EXPECT_EQ(ProtocolNamed("smtp"), nullptr);
}

// An account line was always POP3 for "P" and IMAP for any other first character.
TEST(ProtocolTableTest, ALetterNoProtocolWritesIsReadAsImap) {
  for (char letter : {'X', 'p', '\0', '|'})
    EXPECT_EQ(&ProtocolForLetter(letter), ProtocolNamed("IMAP")) << int(letter);
}

TEST(ProtocolTableTest, EveryEntryIsCompleteAndHasALetterOfItsOwn) {
  std::set<char> letters;
  ASSERT_FALSE(Protocols().empty());
  EXPECT_EQ(Protocols().front()->name, "POP3");  // POP3 mailboxes are started first
  for (const Protocol* protocol : Protocols()) {
    SCOPED_TRACE(std::string(protocol->name));
    EXPECT_TRUE(letters.insert(protocol->fileLetter).second);
    EXPECT_GE(protocol->fileLetter, 'A');
    EXPECT_LE(protocol->fileLetter, 'Z');
    EXPECT_NE(protocol->makeSession, nullptr);
    EXPECT_NE(protocol->messageFromReply, nullptr);
    EXPECT_NE(protocol->portSetting, nullptr);
    EXPECT_EQ(&ProtocolForLetter(protocol->fileLetter), protocol);
  }
  // Only IMAP can take a message back (APPEND); a POP3 copy is saved as a file.
  EXPECT_EQ(ProtocolNamed("POP3")->appendToInbox, nullptr);
  EXPECT_NE(ProtocolNamed("IMAP")->appendToInbox, nullptr);
}

}  // namespace
}  // namespace engine
