/*
 * Drives the about window and the check for a newer version through the scripted desktop `desk`,
 * which supplies the user's answers and records forms, messages, wait windows and opened pages.
 * The version check uses real sockets on the loopback address: a listening server plays the
 * reachable host, a port just closed the unreachable one. The settings for that check are shared
 * by the whole process, so the fixture saves them before a test changes them and puts them back
 * afterwards.
 */
#include "shell/about.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include "shell_fixture.h"

namespace {

using shell::ShowAboutProg;

class AboutTest : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Nine letters and 31 blanks make a padded 40-character name; the expected "Quillmoss ver "
    // shows that the padding is trimmed.
    shell::globals().gselfappname = std::string("Quillmoss") + std::string(31, ' ');
    m_saved = shell::newerVersionSettings();
  }
  void TearDown() override {
    shell::newerVersionSettings() = m_saved;
    ShellFixture::TearDown();
  }
  shell::NewerVersionSettings m_saved;
};

TEST_F(AboutTest, LinesOfTheAboutBoxWithEmptyVersionTexts) {
  ShowAboutProg f(false);
  EXPECT_EQ(f.lblmessage(1), "Quillmoss ver ");
  EXPECT_EQ(f.lblmessage(2), "");
  EXPECT_EQ(f.lblmessage(3), "");
  EXPECT_EQ(f.lblmessage(4), "This program was written entirely in Tabula© 9");
  EXPECT_EQ(f.lblmessage(5), "All ODBC operations are done via SQL Pass Through (SPT)");
  EXPECT_EQ(f.lblmessage(6), "All efforts were been made for this tool to work properly");
  EXPECT_EQ(f.lblmessage(7), "");
  EXPECT_EQ(f.lblmessage(8), "");
  EXPECT_TRUE(f.formMenu().empty());
}

TEST_F(AboutTest, ShowaboutprogKeepsTheMenuDisabledWhileShownInEitherVariant) {
  // The menu state is read inside the handler because it is enabled again by the time
  // showaboutprog returns.
  for (bool menus : {false, true}) {
    shell::globals().gformshavemenus = menus;
    bool disabledWhileShown = false;
    desk.onForm<ShowAboutProg>([&](ShowAboutProg& f) {
      disabledWhileShown = !shell::globals().gmenusenabled;
      f.cmdok();
    });
    shell::showaboutprog();
    EXPECT_TRUE(disabledWhileShown);
    EXPECT_TRUE(shell::globals().gmenusenabled);
  }
  ASSERT_EQ(desk.forms.size(), 2u);
  EXPECT_EQ(desk.forms[0].className, "frmShowAboutProg");
  EXPECT_EQ(desk.forms[1].className, "frmShowAboutProgM");
  EXPECT_EQ(desk.forms[0].caption, "Quillmoss - With a Quill in the Moss ");
  EXPECT_EQ(desk.endWaits, 2);
}

TEST_F(AboutTest, ReachableHostOpensTheDownloadPageWithoutAsking) {
  QTcpServer server;
  // With no port given, the system picks a free one. The server never has to accept: the system
  // completes connections to a listening socket by itself.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  auto& s = shell::newerVersionSettings();
  s.testHost = "127.0.0.1";
  s.testPort = server.serverPort();
  s.downloadPage = "https://download.test/quillmoss";
  shell::checknewerversion();
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_EQ(desk.waitWindows, (std::vector<std::string>{"Wait, checking internet connection status..."}));
  EXPECT_FALSE(desk.waitWindowOpen);
  EXPECT_EQ(desk.documentsOpened, (std::vector<std::string>{"https://download.test/quillmoss"}));
}

// Points the version check at a closed local port, so that it fails without depending on an
// outside network.
class UnreachableHostTest : public AboutTest {
 protected:
  void SetUp() override {
    AboutTest::SetUp();
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    auto& s = shell::newerVersionSettings();
    s.testHost = "127.0.0.1";
    // The port must be read before close(), as a closed QTcpServer reports port 0.
    s.testPort = probe.serverPort();
    s.timeoutMs = 2000;
    probe.close();
  }
};

TEST_F(UnreachableHostTest, AsksAndAnsweringNoOpensNothing) {
  desk.answer(shell::MessageAnswer::No);
  shell::checknewerversion();
  ASSERT_EQ(desk.messages.size(), 1u);
  const auto& m = desk.messages[0];
  EXPECT_EQ(m.caption, " Check For Newer Version ");
  EXPECT_EQ(m.text,
            "It seems that your internet connection is down or too slow.\r\rDo you want to try access "
            "Quillmoss download page anyway ?");
  EXPECT_EQ(m.icon, shell::MessageIcon::Question);
  EXPECT_EQ(m.buttons, shell::MessageButtons::YesNo);
  // The second button is No, so confirming without a choice opens nothing.
  EXPECT_EQ(m.defaultButton, 2);
  EXPECT_TRUE(desk.documentsOpened.empty());
  EXPECT_FALSE(desk.waitWindowOpen);
}

TEST_F(UnreachableHostTest, AnsweringYesOpensThePageAnyway) {
  desk.answer(shell::MessageAnswer::Yes);
  shell::checknewerversion();
  EXPECT_EQ(desk.documentsOpened.size(), 1u);
}

TEST_F(AboutTest, UnresolvableHostIsNotReachable) {
  // The .invalid domain is reserved and has no hosts, so the name lookup itself has to fail.
  EXPECT_FALSE(shell::canConnect("no-such-host.invalid", 80, 1000));
}

}  // namespace
