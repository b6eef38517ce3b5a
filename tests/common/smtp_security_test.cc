// Mail server settings: servers named without their credentials, password
// files others may read refused, logins that would cross the network in
// clear refused, and private files created 0640 whatever the umask.
#include "common/smtp_security.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file_system.h"
#include "common/ini_profile.h"
#include "common/smtp_server.h"
#include "tests/common/temp_dir.h"

namespace vigilo {
namespace {

TEST(SmtpServerName, NeverHoldsCredentials) {
  EXPECT_EQ(SmtpServerDisplayName("smtp://ann:pa%3Ass@mail.example:587/dom"), "mail.example:587");
  EXPECT_EQ(SmtpServerDisplayName("smtps://ann:secret@mail.example"), "mail.example:465");
  EXPECT_EQ(SmtpServerDisplayName("mail.example"), "mail.example:25");
  EXPECT_EQ(SmtpServerDisplayName("mail.example", /*implicit_tls=*/true), "mail.example:465");
  EXPECT_EQ(SmtpServerDisplayName("::1"), "[::1]:25");
  // Unreadable texts are not echoed: they may hold a password.
  EXPECT_EQ(SmtpServerDisplayName("ftp://ann:secret@host"), "(unreadable server setting)");
  EXPECT_EQ(SmtpServerDisplayName("ann:secret@host:99999"), "(unreadable server setting)");

  std::optional<SmtpServerAddress> server = ParseSmtpServer("smtp://ann:pa%3Ass@mail.example:587");
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->has_credentials);
  EXPECT_EQ(server->user, "ann");
  EXPECT_EQ(server->password, "pa:ss");
  EXPECT_TRUE(IsLoopbackHost("127.0.0.2"));
  EXPECT_TRUE(IsLoopbackHost("[::1]"));
  EXPECT_TRUE(IsLoopbackHost("LocalHost"));
  EXPECT_FALSE(IsLoopbackHost("10.0.0.1"));
}

class SmtpCredentialsTest : public ::testing::Test {
 protected:
  std::string PasswordFile(mode_t mode, const std::string& text = "pw\n") {
    const std::string path = dir_.File("password");
    testing::WriteText(path, text);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::optional<SmtpCredentials> Resolve(const std::string& ini_text, const std::string& server) {
    const std::string ini = dir_.File("vigtab.ini");
    testing::WriteText(ini, ini_text);
    error_.clear();
    return ResolveSmtpCredentials(ReadSmtpSecuritySettings(ini, kSmtpSettingsSection), server,
                                  &error_);
  }
  testing::TempDir dir_;
  std::string error_;
};

TEST_F(SmtpCredentialsTest, SettingsThatWouldExposeThePasswordAreRefused) {
  const std::string file = PasswordFile(0640);
  std::optional<SmtpCredentials> login =
      Resolve("[SMTP]\nUser=ann\nPasswordFile=" + file + "\n", "smtp://old:url@mail.example:587");
  ASSERT_TRUE(login) << error_;
  EXPECT_EQ(login->user, "ann");  // the settings win over the URL
  EXPECT_EQ(login->password, "pw");
  EXPECT_EQ(login->mode, SmtpSecurityMode::kStartTls);

  login = Resolve("", "smtp://old:url@mail.example:587");
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->from_url);

  EXPECT_FALSE(Resolve("[SMTP]\nSecurity=none\nUser=ann\nPasswordFile=" + file + "\n",
                       "mail.example:25"));
  EXPECT_EQ(error_.find("pw"), std::string::npos);
  EXPECT_NE(error_.find("mail.example:25"), std::string::npos) << error_;
  EXPECT_TRUE(Resolve("[SMTP]\nSecurity=none\nUser=ann\nPasswordFile=" + file + "\n",
                      "127.0.0.1:2525"));
  EXPECT_FALSE(Resolve("[SMTP]\nSecurity=none\n", "smtp://ann:pw@mail.example"));
  EXPECT_FALSE(Resolve("[SMTP]\nSecurity=plain\n", "mail.example"));
  EXPECT_FALSE(Resolve("[SMTP]\nUser=ann\n", "mail.example"));
  EXPECT_FALSE(Resolve("[SMTP]\nCAFile=" + dir_.File("missing.pem") + "\n", "mail.example"));

  PasswordFile(0644);
  EXPECT_FALSE(Resolve("[SMTP]\nUser=ann\nPasswordFile=" + file + "\n", "mail.example"));
  EXPECT_NE(error_.find("others"), std::string::npos) << error_;
  PasswordFile(0600, "");
  EXPECT_FALSE(Resolve("[SMTP]\nUser=ann\nPasswordFile=" + file + "\n", "mail.example"));
}

TEST(OpenPrivateFile, CreatesOwnerAndGroupOnlyWhateverTheUmaskAndKeepsExistingModes) {
  testing::TempDir dir;
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const mode_t previous = ::umask(mask);
    const std::string path = dir.File("file" + std::to_string(mask));
    UniqueFd fd(OpenPrivateFile(path, O_WRONLY | O_CREAT));
    ::umask(previous);
    ASSERT_TRUE(fd.valid());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "umask " << mask;
  }
  const std::string shared = dir.File("shared");
  testing::WriteText(shared, "x");
  ::chmod(shared.c_str(), 0644);
  UniqueFd fd(OpenPrivateFile(shared, O_WRONLY | O_CREAT));
  ASSERT_TRUE(fd.valid());
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace vigilo
