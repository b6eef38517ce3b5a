// The mail-system provider loaded as the programs load it, configured by a
// mapi.ini in a temporary directory and delivering to a real SMTP server on
// 127.0.0.1, directly or through msmtp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/format.h"
#include "platform/loader/mail_plugins.h"
#include "tests/support/smtp_sink.h"

namespace vigilo {
namespace {

namespace fs = std::filesystem;

class MapiProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vgmapi-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ::setenv(VGMAPI_INI_ENV, (dir_ / "mapi.ini").c_str(), 1);
    ::setenv(VGMAPI_LIBRARY_ENV, VGMAPI_PLUGIN_PATH, 1);
    plugin_ = LoadMapiPlugin("");
    ::unsetenv(VGMAPI_LIBRARY_ENV);
    ASSERT_TRUE(plugin_.load.ok()) << plugin_.load.error;
  }
  void TearDown() override {
    ::unsetenv(VGMAPI_INI_ENV);
    fs::remove_all(dir_);
  }

  // mapi.ini with two profiles, an address book and the given delivery lines.
  void WriteIni(const std::string& delivery) {
    std::ofstream(dir_ / "mapi.ini") << "; provider settings for the tests\r\n"
                                        "[Profiles]\r\n"
                                        "Vigilo = s3cret\r\n"
                                        "Nopass =\r\n"
                                        "\r\n"
                                        "[Address Book]\r\n"
                                        "John Smith = john@orvik.test\r\n"
                                        "Jane = CCMAIL:jane@orvik.test\r\n"
                                        "Broken = nobody\r\n"
                                        "\r\n"
                                        "[Delivery]\r\n"
                                     << delivery << "From = vigilo@orvik.test\r\n";
  }

  MapiSessionHandle Logon() {
    MapiSessionHandle session = 0;
    EXPECT_EQ(plugin_.logon(0, "Vigilo", "s3cret", VGMAPI_LOGON_NEW_SESSION, 0, &session),
              VGMAPI_OK)
        << plugin_.last_error();
    return session;
  }

  // Sends to the recipients as the mail sender builds its messages.
  uint32_t Send(MapiSessionHandle session, const std::vector<MapiRecipDesc>& recipients,
                const char* subject, const char* body) {
    MapiMessage message{};
    message.subject = subject;
    message.note_text = body;
    message.recip_count = static_cast<uint32_t>(recipients.size());
    message.recips = recipients.data();
    return plugin_.send_mail(session, 0, &message, 0, 0);
  }

  static MapiRecipDesc Direct(const char* address) {
    return {0, MAPI_TO, address, address, 0, nullptr};
  }

  fs::path dir_;
  MapiPlugin plugin_;
};

TEST_F(MapiProviderTest, LogonNeedsAKnownProfileAndItsExactPassword) {
  WriteIni("");
  MapiSessionHandle session = 0;
  ASSERT_EQ(plugin_.logon(0, "vigilo", "s3cret", 8, 0, &session), VGMAPI_OK);
  EXPECT_NE(session, 0u);
  MapiSessionHandle other = 0;
  ASSERT_EQ(plugin_.logon(0, "Nopass", "", 8, 0, &other), VGMAPI_OK);
  EXPECT_NE(other, session);

  MapiSessionHandle failed = 99;
  EXPECT_EQ(plugin_.logon(0, "Vigilo", "S3CRET", 8, 0, &failed), VGMAPI_E_LOGON_FAILURE);
  EXPECT_EQ(failed, 0u);
  EXPECT_NE(std::string(plugin_.last_error()).find("wrong password"), std::string::npos);
  EXPECT_EQ(plugin_.logon(0, "Nobody", "s3cret", 8, 0, &failed), VGMAPI_E_LOGON_FAILURE);
  EXPECT_EQ(plugin_.logon(0, nullptr, nullptr, 8, 0, &failed), VGMAPI_E_LOGON_FAILURE);
  EXPECT_EQ(plugin_.logon(0, "Vigilo", "s3cret", 8, 0, nullptr), VGMAPI_E_BAD_ARGUMENT);

  EXPECT_EQ(plugin_.logoff(session, 0, 0, 0), VGMAPI_OK);
  EXPECT_EQ(plugin_.logoff(session, 0, 0, 0), VGMAPI_E_INVALID_SESSION);
  EXPECT_EQ(plugin_.logoff(other, 0, 0, 0), VGMAPI_OK);
}

TEST_F(MapiProviderTest, LogonWithoutMapiIniFails) {
  MapiSessionHandle session = 0;
  EXPECT_EQ(plugin_.logon(0, "Vigilo", "s3cret", 8, 0, &session), VGMAPI_E_NO_CONFIG);
  EXPECT_NE(std::string(plugin_.last_error()).find("mapi.ini"), std::string::npos);
}

TEST_F(MapiProviderTest, MapiIniIsFoundInTheHomeDirectoryInAnyLetterCase) {
  WriteIni("");
  fs::rename(dir_ / "mapi.ini", dir_ / "MAPI.INI");
  ::unsetenv(VGMAPI_INI_ENV);
  ::setenv("VIGILO_HOME", dir_.c_str(), 1);
  MapiSessionHandle session = 0;
  EXPECT_EQ(plugin_.logon(0, "Vigilo", "s3cret", 8, 0, &session), VGMAPI_OK)
      << plugin_.last_error();
  ::unsetenv("VIGILO_HOME");
  plugin_.logoff(session, 0, 0, 0);
}

TEST_F(MapiProviderTest, NamesResolveThroughTheAddressBookOrToThemselves) {
  WriteIni("");
  MapiRecipDesc* recipient = nullptr;
  // The programs resolve with session 0.
  ASSERT_EQ(plugin_.resolve_name(0, 0, "john smith", 0, 0, &recipient), VGMAPI_OK);
  EXPECT_EQ(recipient->recip_class, static_cast<uint32_t>(MAPI_TO));
  EXPECT_STREQ(recipient->name, "john smith");
  EXPECT_STREQ(recipient->address, "john@orvik.test");
  EXPECT_EQ(recipient->entry_id_size, sizeof("john@orvik.test"));
  EXPECT_EQ(plugin_.free_buffer(recipient), VGMAPI_OK);
  EXPECT_EQ(plugin_.free_buffer(recipient), VGMAPI_E_INVALID_BUFFER);

  ASSERT_EQ(plugin_.resolve_name(0, 0, "ann@orvik.test", 0, 0, &recipient), VGMAPI_OK);
  EXPECT_STREQ(recipient->name, "ann@orvik.test");
  EXPECT_STREQ(recipient->address, "ann@orvik.test");
  EXPECT_EQ(plugin_.free_buffer(recipient), VGMAPI_OK);

  for (const char* unknown : {"Nobody", "", "   "}) {
    recipient = reinterpret_cast<MapiRecipDesc*>(1);
    EXPECT_EQ(plugin_.resolve_name(0, 0, unknown, 0, 0, &recipient),
              VGMAPI_E_UNKNOWN_RECIPIENT)
        << unknown;
    EXPECT_EQ(recipient, nullptr);
  }
  EXPECT_EQ(plugin_.resolve_name(12345, 0, "Jane", 0, 0, &recipient), VGMAPI_E_INVALID_SESSION);
  EXPECT_EQ(plugin_.free_buffer(nullptr), VGMAPI_OK);
  int not_ours = 0;
  EXPECT_EQ(plugin_.free_buffer(&not_ours), VGMAPI_E_INVALID_BUFFER);
}

TEST_F(MapiProviderTest, DeliversThroughTheSmtpUrl) {
  test::SmtpSink sink;
  WriteIni("SmtpUrl = " + sink.url() + "\r\nCommand = /bin/false\r\n");
  MapiSessionHandle session = Logon();
  MapiRecipDesc* john = nullptr;
  ASSERT_EQ(plugin_.resolve_name(0, 0, "John Smith", 0, 0, &john), VGMAPI_OK);
  std::string body = "Record 42 closed\r\n.\r\nr\xc3\xa9solu\r\n";
  ASSERT_EQ(Send(session, {*john}, "VIGILO Rule# 3 , Record# 42 of Bugs", body.c_str()),
            VGMAPI_OK)
      << plugin_.last_error();
  plugin_.free_buffer(john);

  // cc:Mail addresses go to the address after the prefix, or through the book.
  ASSERT_EQ(Send(session, {Direct("CCMAIL:carl@orvik.test")}, "direct", "b"), VGMAPI_OK)
      << plugin_.last_error();
  ASSERT_EQ(Send(session, {Direct("CCMAIL:Jane")}, "book", "b"), VGMAPI_OK)
      << plugin_.last_error();

  std::vector<test::ReceivedMail> mails = sink.Messages();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[0].sender, "vigilo@orvik.test");
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"john@orvik.test"});
  EXPECT_EQ(mails[0].subject, "VIGILO Rule# 3 , Record# 42 of Bugs");
  EXPECT_EQ(mails[0].body, body);
  EXPECT_EQ(mails[1].recipients, std::vector<std::string>{"carl@orvik.test"});
  EXPECT_EQ(mails[2].recipients, std::vector<std::string>{"jane@orvik.test"});
  EXPECT_EQ(plugin_.logoff(session, 0, 0, 0), VGMAPI_OK);
}

TEST_F(MapiProviderTest, DeliversThroughASendmailCompatibleCommand) {
  test::SmtpSink sink;
  WriteIni("Command = " + sink.WriteMsmtpConfig((dir_ / "msmtprc").string()) + "\r\n");
  MapiSessionHandle session = Logon();

  std::string body;
  for (int i = 0; i < 2000; ++i) body += i % 50 == 0 ? ".\r\n" : Format("line %d\r\n", i);
  MapiRecipDesc recipients[] = {Direct("ann@orvik.test"), Direct("CCMAIL:Jane"),
                                {0, MAPI_CC, "John Smith", "", 0, nullptr},
                                {0, MAPI_BCC, "hidden@orvik.test", "hidden@orvik.test", 0,
                                 nullptr}};
  MapiMessage message{};
  message.subject = "Caf\xc3\xa9 ferm\xc3\xa9";
  message.note_text = body.c_str();
  message.recip_count = 4;
  message.recips = recipients;
  ASSERT_EQ(plugin_.send_mail(session, 0, &message, 0, 0), VGMAPI_OK) << plugin_.last_error();

  std::vector<test::ReceivedMail> mails = sink.WaitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  std::vector<std::string> envelope = mails[0].recipients;
  std::sort(envelope.begin(), envelope.end());
  EXPECT_EQ(envelope, (std::vector<std::string>{"ann@orvik.test", "hidden@orvik.test",
                                                "jane@orvik.test", "john@orvik.test"}));
  EXPECT_EQ(mails[0].Header("To"), "ann@orvik.test, jane@orvik.test");
  EXPECT_EQ(mails[0].Header("Cc"), "john@orvik.test");
  EXPECT_EQ(mails[0].Header("Bcc"), "");
  EXPECT_EQ(mails[0].subject, "Caf\xc3\xa9 ferm\xc3\xa9");
  EXPECT_EQ(mails[0].body, body);
  plugin_.logoff(session, 0, 0, 0);
}

TEST_F(MapiProviderTest, FailedCommandIsReportedWithItsOutput) {
  WriteIni("Command = echo refused by relay >&2; exit 3\r\n");
  MapiSessionHandle session = Logon();
  EXPECT_EQ(Send(session, {Direct("ann@orvik.test")}, "s", "b"), VGMAPI_E_DELIVERY_FAILURE);
  std::string error = plugin_.last_error();
  EXPECT_NE(error.find("exit status 3"), std::string::npos) << error;
  EXPECT_NE(error.find("refused by relay"), std::string::npos) << error;

  // A command that never reads its input must not take the process down.
  WriteIni("Command = exit 0\r\n");
  MapiSessionHandle quiet = Logon();
  std::string large(4 << 20, 'x');
  Send(quiet, {Direct("ann@orvik.test")}, "s", large.c_str());
  plugin_.logoff(session, 0, 0, 0);
  plugin_.logoff(quiet, 0, 0, 0);
}

TEST_F(MapiProviderTest, UnsendableMessagesAreRefusedAndNothingIsSent) {
  test::SmtpSink sink;
  WriteIni("SmtpUrl = " + sink.url() + "\r\n");
  MapiSessionHandle session = Logon();
  EXPECT_EQ(Send(0, {Direct("ann@orvik.test")}, "s", "b"), VGMAPI_E_INVALID_SESSION);
  EXPECT_EQ(Send(session, {}, "s", "b"), VGMAPI_E_NO_RECIPIENTS);
  EXPECT_EQ(Send(session, {Direct("ann@orvik.test"), Direct("CCMAIL:Nobody")}, "s", "b"),
            VGMAPI_E_UNKNOWN_RECIPIENT);
  EXPECT_NE(std::string(plugin_.last_error()).find("CCMAIL:Nobody"), std::string::npos);
  EXPECT_EQ(Send(session, {Direct("Broken")}, "s", "b"), VGMAPI_E_UNKNOWN_RECIPIENT);
  EXPECT_EQ(plugin_.send_mail(session, 0, nullptr, 0, 0), VGMAPI_E_BAD_ARGUMENT);

  MapiRecipDesc ann = Direct("ann@orvik.test");
  MapiMessage with_file{};
  with_file.recip_count = 1;
  with_file.recips = &ann;
  with_file.file_count = 1;
  EXPECT_EQ(plugin_.send_mail(session, 0, &with_file, 0, 0), VGMAPI_E_ATTACHMENTS);
  EXPECT_TRUE(sink.Messages().empty());

  // Null texts read as empty.
  MapiMessage bare{};
  bare.recip_count = 1;
  bare.recips = &ann;
  EXPECT_EQ(plugin_.send_mail(session, 0, &bare, 0, 0), VGMAPI_OK) << plugin_.last_error();
  EXPECT_EQ(sink.Messages().size(), 1u);
  plugin_.logoff(session, 0, 0, 0);
}

TEST_F(MapiProviderTest, SmtpServerDownIsADeliveryFailure) {
  // The server is named host:port, without the credentials of the URL.
  const int port = test::UnusedPort();
  WriteIni(Format("SmtpUrl = smtp://ann:secret@127.0.0.1:%d\r\n", port));
  MapiSessionHandle session = Logon();
  EXPECT_EQ(Send(session, {Direct("ann@orvik.test")}, "s", "b"), VGMAPI_E_DELIVERY_FAILURE);
  const std::string error = plugin_.last_error();
  EXPECT_NE(error.find(Format("127.0.0.1:%d", port)), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  plugin_.logoff(session, 0, 0, 0);
}

}  // namespace
}  // namespace vigilo
