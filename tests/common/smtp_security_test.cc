// Mail server settings: servers named without their credentials, password
// files others may read refused, logins that would cross the network in
// clear refused, and private files created 0640 whatever the umask.
#include "common/smtp_security.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file_system.h"
#include "common/smtp_server.h"
#include "tests/support/temp_dir.h"

namespace vigilo {
namespace {

TEST(SmtpServerName, NeverHoldsCredentials) {
  EXPECT_EQ(SmtpServerDisplayName("smtp://ann:pa%3Ass@mail.example:587/dom"), "mail.example:587");
  EXPECT_EQ(SmtpServerDisplayName("smtps://ann:secret@mail.example"), "mail.example:465");
  // Unreadable texts are not echoed: they may hold a password.
  EXPECT_EQ(SmtpServerDisplayName("ftp://ann:secret@host"), "(unreadable server setting)");
  EXPECT_EQ(SmtpServerDisplayName("ann:secret@host:99999"), "(unreadable server setting)");
  EXPECT_EQ(ParseSmtpServer("smtp://ann:pa%3Ass@mail.example")->password, "pa:ss");
  EXPECT_EQ(WithoutUrlCredentials("to smtp://a:b@c@h:25/x failed; smtps://h2 and smtp://u@h3"),
            "to smtp://h:25/x failed; smtps://h2 and smtp://h3");
}

TEST(SmtpCredentials, SettingsThatWouldExposeThePasswordAreRefused) {
  testing::TempDir dir;
  const std::string file = dir.File("password");
  testing::WriteText(file, "pw\n");
  ::chmod(file.c_str(), 0640);
  std::string error;
  auto resolve = [&](const std::string& ini_text, const std::string& server) {
    testing::WriteText(dir.File("vigtab.ini"), ini_text);
    return ResolveSmtpCredentials(
        ReadSmtpSecuritySettings(dir.File("vigtab.ini"), kSmtpSettingsSection), server, &error);
  };
  const std::string login = "[SMTP]\nUser=ann\nPasswordFile=" + file + "\n";
  std::optional<SmtpCredentials> credentials = resolve(login, "smtp://old:url@mail.example");
  ASSERT_TRUE(credentials) << error;
  EXPECT_EQ(credentials->user + "/" + credentials->password, "ann/pw");  // the settings win

  EXPECT_FALSE(resolve(login + "Security=none\n", "mail.example:25"));
  EXPECT_NE(error.find("mail.example:25"), std::string::npos) << error;
  EXPECT_TRUE(resolve(login + "Security=none\n", "127.0.0.1:2525"));
  EXPECT_FALSE(resolve("[SMTP]\nSecurity=none\n", "smtp://ann:pw@mail.example"));
  EXPECT_FALSE(resolve("[SMTP]\nSecurity=plain\n", "mail.example"));
  EXPECT_FALSE(resolve("[SMTP]\nUser=ann\n", "mail.example"));
  EXPECT_FALSE(resolve("[SMTP]\nCAFile=" + dir.File("missing.pem") + "\n", "mail.example"));
  ::chmod(file.c_str(), 0604);
  EXPECT_FALSE(resolve(login, "mail.example"));
}

TEST(OpenPrivateFile, CreatesOwnerAndGroupOnlyWhateverTheUmaskAndKeepsExistingModes) {
  testing::TempDir dir;
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  };
  const mode_t previous = ::umask(077);  // would take the group's read
  EXPECT_TRUE(UniqueFd(OpenPrivateFile(dir.File("private"), O_WRONLY | O_CREAT)).valid());
  ::umask(previous);
  EXPECT_EQ(mode_of(dir.File("private")), 0640u);
  const std::string shared = dir.File("shared");
  testing::WriteText(shared, "x");
  ::chmod(shared.c_str(), 0644);
  EXPECT_TRUE(UniqueFd(OpenPrivateFile(shared, O_WRONLY | O_CREAT)).valid());
  EXPECT_EQ(mode_of(shared), 0644u);
}

}  // namespace
}  // namespace vigilo
