#include "notify/mail_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/clock.h"
#include "data/log_stream.h"
#include "data/login_info.h"
#include "notify/mail_settings.h"
#include "notify/mapi_transport.h"
#include "notify/smtp_transport.h"
#include "tests/notify/fake_transports.h"
#include "tests/support/test_installation.h"

namespace vigilo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeMail;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TestInstallation;

TEST(ParseSmtpSettingTest, ServerAndSenderSitBetweenTheSecondToFourthComma) {
  SmtpSetting setting = ParseSmtpSetting("1,x,mail.example.org,\"<vigilo@example.org,rest");
  EXPECT_EQ(setting.server, "mail.example.org");
  EXPECT_EQ(setting.sender, "vigilo@example.org");
  EXPECT_EQ(ParseSmtpSetting("1,x,mail.example.org,<>vigilo").server, "");
  EXPECT_EQ(ParseSmtpSetting("1,x,host,a,").sender, "");
}

TEST(ParseMailProfileTest, LengthPrefixedFieldsMayHoldCommas) {
  MailProfile profile = ParseMailProfile("a,b,c,6:Vig,lo,6:secret,f6,");
  EXPECT_EQ(profile.profile, "Vig,lo");
  EXPECT_EQ(profile.password, "secret");
}

TEST(ParseMailProfileTest, ZeroLengthFieldTakesTwoCharacters) {
  MailProfile profile = ParseMailProfile("a,b,c,0,6:secret,");
  EXPECT_EQ(profile.profile, "");
  EXPECT_EQ(profile.password, "secret");
}

TEST(ParseMailProfileTest, FieldSevenMarksAnEncodedPassword) {
  auto decode = [](std::string_view text) { return "clear-" + std::string(text); };
  EXPECT_EQ(ParseMailProfile("a,b,c,3:Vig,4:XYZW,f6,1,", decode).password, "clear-XYZW");
  // Field 7 without a comma after it is not read; an empty one means clear text.
  EXPECT_EQ(ParseMailProfile("a,b,c,3:Vig,4:XYZW,f6,1", decode).password, "XYZW");
  EXPECT_EQ(ParseMailProfile("a,b,c,3:Vig,4:XYZW,f6,,", decode).password, "XYZW");
}

TEST(ParseMailProfileTest, LastFieldWithoutCommaIsNotRead) {
  MailProfile profile = ParseMailProfile("a,b,c,3:Vig");
  EXPECT_EQ(profile.profile, "");
  EXPECT_EQ(ParseMailProfile("").password, "");
  EXPECT_EQ(ParseMailProfile("a,b,c,999:x,").profile, "x,");
}

// The server name goes into run-log lines and outbox files: never the
// credentials of a server URL.
TEST(SmtpTransportTest, ServerIsNamedAsHostAndPortWithoutCredentials) {
  auto named = [](const std::string& server) {
    return SmtpTransport(SmtpPlugin{}, server, "vigilo@example.org", nullptr).server();
  };
  EXPECT_EQ(named("mail.example.org"), "mail.example.org:25");
  EXPECT_EQ(named("smtp://127.0.0.1:2525/"), "127.0.0.1:2525");
  EXPECT_EQ(named("smtps://mail.example.org"), "mail.example.org:465");
  EXPECT_EQ(named("[::1]"), "[::1]:25");
  EXPECT_EQ(named("[::1]:26"), "[::1]:26");
  EXPECT_EQ(named("smtp://ann:secret@mail.example.org:587"), "mail.example.org:587");
  EXPECT_EQ(named("ann:secret@mail.example.org"), "mail.example.org:25");
}

class MailSenderTest : public ::testing::Test {
 protected:
  MailSenderTest() : log_([this] { return install_.server_dir() + "/vglog.ini"; }) {
    FakeMail::Reset();
  }

  CMailSender& Sender(MailSystems::SmtpLoader loader = testing::FakeSmtpPlugin,
                      bool in_process = false) {
    CMailSender::Options options;
    options.log = &log_;
    options.mapi = testing::FakeMapi();
    options.smtp_loader = std::move(loader);
    options.in_process_server = in_process;
    sender_ = std::make_unique<CMailSender>(std::move(options));
    sender_->InitMailSystems();
    return *sender_;
  }

  std::vector<std::string>& Events() { return FakeMail::Get().events; }

  TestInstallation install_;
  LogStream log_;
  std::unique_ptr<CMailSender> sender_;
};

TEST_F(MailSenderTest, DirectMessageGoesFirstThenSmtpThenResolvedNames) {
  install_.SetMailKey("SMTP Mail", "1,0,mail.example.org,<>vigilo@example.org,");
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& sender = Sender();
  Events().clear();
  sender.Dispatch("body", "bob,SMTP:a@x.org,CCMAIL:carl@cc,SMTP: b@x.org ,dan", "Subj",
                  nullptr, "BUGS.DBF");
  EXPECT_THAT(Events(), ElementsAre("mapi CCMAIL:carl@cc",
                                    "smtp mail.example.org|vigilo@example.org|a@x.org,b@x.org|Subj",
                                    "mapi resolved-bob,resolved-dan"));
  EXPECT_EQ(FakeMail::Get().freed, 2);
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(MailSenderTest, SmtpOffWithoutLibraryOrWithShortSetting) {
  install_.SetMailKey("SMTP Mail", "1,0,mail.example.org,<>vigilo@example.org,");
  Sender(testing::MissingSmtpPlugin).Dispatch("b", "SMTP:a@x.org", "s", nullptr, "");
  EXPECT_FALSE(sender_->systems().smtp_ready());
  install_.SetMailKey("SMTP Mail", "1,0,mail.example.org");
  Sender().Dispatch("b", "SMTP:a@x.org", "s", nullptr, "");
  EXPECT_FALSE(sender_->systems().smtp_ready());
  EXPECT_THAT(Events(), ElementsAre());
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(MailSenderTest, FailedLogonTriesTheNextProfile) {
  install_.SetMailKey("MAPI Mail", "x,y,z,5:Wrong,6:secret,");
  install_.SetMailKey("MS Mail", "x,y,z,6:Vigilo,6:secret,");
  install_.SetMailKey("CC Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& sender = Sender();
  EXPECT_THAT(Events(), ElementsAre("logon Wrong", "logon Vigilo"));
  EXPECT_TRUE(sender.systems().mail_ready());
  EXPECT_TRUE(sender.systems().session_open());
  EXPECT_EQ(sender.systems().profile(1).profile, "Vigilo");
  sender.Dispatch("b", "bob", "s", nullptr, "");
  EXPECT_EQ(Events().back(), "mapi resolved-bob");
  sender.LogoffMapi();
  sender.LogoffMapi();
  EXPECT_EQ(FakeMail::Get().logoffs, 1);
}

TEST_F(MailSenderTest, EncodedPasswordIsDecodedBeforeLogon) {
  std::string stored = EncodePassword("secret").value();
  ASSERT_NE(stored, "secret");
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo," + std::to_string(stored.size()) + ":" +
                                       stored + ",f6,1,");
  EXPECT_TRUE(Sender().systems().session_open());
  EXPECT_EQ(sender_->systems().profile(0).password, "secret");
}

TEST_F(MailSenderTest, WithoutLogonNamesAreResolvedButNotSent) {
  install_.SetMailKey("MAPI Mail", "x,y,z,5:Wrong,6:secret,");
  CMailSender& sender = Sender();
  sender.Dispatch("b", "bob,CCMAIL:c@cc", "s", nullptr, "");
  EXPECT_FALSE(sender.systems().mail_ready());
  EXPECT_EQ(FakeMail::Get().resolved, 1);
  EXPECT_EQ(FakeMail::Get().freed, 1);
  EXPECT_THAT(Events(), ElementsAre("logon Wrong"));
}

TEST_F(MailSenderTest, MoreThanAHundredNamesGoOutInMessagesOfAtMostAHundred) {
  MapiTransport mapi(testing::FakeMapi(), &log_);
  mapi.set_mail_ready(true);
  std::vector<std::string> names;
  for (int i = 0; i < 250; ++i) names.push_back("user" + std::to_string(i));
  names.push_back("nobody");
  FakeMail::Get().unknown_names = {"nobody"};
  DeliveryReport report;
  mapi.Send(OutgoingMail{}, names, report);
  EXPECT_THAT(FakeMail::Get().mapi_counts, ElementsAre(100, 100, 50));
  ASSERT_EQ(report.results().size(), 251u);
  EXPECT_EQ(report.results()[0].address, "nobody");
  EXPECT_EQ(report.results()[0].outcome, RecipientOutcome::kRefused);
  EXPECT_EQ(report.results()[250].outcome, RecipientOutcome::kDelivered);
  EXPECT_EQ(FakeMail::Get().freed, 250);

  // Ready through SMTP alone, a provider without its send function sends
  // nothing: no recipient counts as delivered.
  MapiFunctions no_send = testing::FakeMapi();
  no_send.send_mail = nullptr;
  MapiTransport resolving_only(no_send, &log_);
  resolving_only.set_mail_ready(true);
  DeliveryReport unsent;
  resolving_only.Send(OutgoingMail{}, {"CCMAIL:carl@cc", "ann"}, unsent);
  ASSERT_EQ(unsent.results().size(), 2u);
  EXPECT_EQ(unsent.results()[0].outcome, RecipientOutcome::kUnserved);
  EXPECT_EQ(unsent.results()[1].outcome, RecipientOutcome::kUnserved);
}

TEST_F(MailSenderTest, UnresolvedAndEmptyNamesAreDroppedWithoutAnEmptyMessage) {
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& sender = Sender();
  FakeMail::Get().unknown_names = {"nobody"};
  Events().clear();
  sender.Dispatch("b", "nobody,,", "s", nullptr, "");
  EXPECT_THAT(Events(), ElementsAre());
  sender.Dispatch("b", "nobody,,ann", "s", nullptr, "");
  EXPECT_THAT(Events(), ElementsAre("mapi resolved-ann"));
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(MailSenderTest, EachFailedDeliveryWritesOneRunLogLine) {
  install_.SetMailKey("SMTP Mail", "1,0,mail.example.org,<>vigilo@example.org,");
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& sender = Sender();
  FakeMail::Get().mapi_result = VGMAPI_E_DELIVERY_FAILURE;
  FakeMail::Get().smtp_result = VGSMTP_E_REJECTED;
  sender.Dispatch("b", "SMTP:a@x.org,bob", "s", nullptr, "");
  EXPECT_EQ(log_.Text(),
            "Mail delivery failed (SMTP) : relay refused (to a@x.org) \r\n"
            "Mail delivery failed (MAPI) : provider down (to resolved-bob) \r\n");
}

TEST_F(MailSenderTest, InProcessServerStopsAtSmtp) {
  install_.SetMailKey("SMTP Mail", "1,0,mail.example.org,<>vigilo@example.org,");
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& sender = Sender(testing::FakeSmtpPlugin, true);
  EXPECT_TRUE(sender.systems().smtp_ready());
  EXPECT_FALSE(sender.systems().mail_ready());
  EXPECT_THAT(Events(), ElementsAre());
  sender.Dispatch("b", "SMTP:a@x.org,bob", "s", nullptr, "");
  EXPECT_THAT(Events(), ElementsAre("smtp mail.example.org|vigilo@example.org|a@x.org|s"));
}

TEST_F(MailSenderTest, OverLongPiecesAreCutTo255Characters) {
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& sender = Sender();
  Events().clear();
  sender.Dispatch("b", "CCMAIL:" + std::string(300, 'c'), "s", nullptr, "");
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0], "mapi CCMAIL:" + std::string(248, 'c'));
}

}  // namespace
TEST_F(MailSenderTest, WithoutLogonAQueuedMessageStaysWithOneErrorLineUntilTheProviderServesIt) {
  install_.SetMailKey("MAPI Mail", "x,y,z,5:Wrong,6:secret,");
  CMailSender& sender = Sender();
  NotifyMessage message;
  message.rule_id = 3;
  message.record = 8;
  message.table_id = "0\\ORVIK\\Proj\\Bugs";
  message.recipients = "Bob Mapi,CCMAIL:carl@cc";
  sender.BeginTick();
  sender.Submit(message, [] { return true; });
  sender.EndTick();
  EXPECT_EQ(log_.Text(),
            "Mail delivery failed (MAPI) : no mail system serves CCMAIL:carl@cc,Bob Mapi (mail "
            "is not ready) , Rule ID : 3 , Record# 8 , kept in the outbox \r\n");
  std::vector<OutboxEntry> pending = sender.outbox().List();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].recipients, "CCMAIL:carl@cc,Bob Mapi");

  // The profile is set right: the next start delivers the message.
  install_.SetMailKey("MAPI Mail", "x,y,z,6:Vigilo,6:secret,");
  CMailSender& fixed = Sender();
  ScopedFixedNow later(pending[0].next_attempt);
  fixed.BeginTick();
  fixed.EndTick();
  EXPECT_THAT(fixed.outbox().List(), IsEmpty());
  EXPECT_THAT(Events(), Contains("mapi CCMAIL:carl@cc"));
}

}  // namespace vigilo
