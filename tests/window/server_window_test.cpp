// SPDX-License-Identifier: MIT
// The window on a list shared on a server: its title names the server, and two people at
// once on one contact.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_server.h"
#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

class ServerWindowTest : public WindowTest {
  protected:
    void startOn(const std::string& name) {
        build();
        form->databaseFile = name;
        start();
    }
    TempServerList list;
};

TEST_F(ServerWindowTest, TheTitleNamesTheServerListAndNeverThePassword) {
    list.createContacts({contactNamed("Ada")});
    const TestServer server = testServer();
    const std::string name = "postgresql://varnolet:varnolet-test@127.0.0.1:" + server.port +
                             "/postgres?sslmode=require&options=-csearch_path%3D" + list.schema();
    startOn(name);
    EXPECT_EQ(form->windowTitle(),
              QString::fromStdString("Varnolet - varnolet@127.0.0.1:" + server.port + "/postgres"));
    EXPECT_EQ(fieldText(0), "Ada");
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

TEST_F(ServerWindowTest, TwoPeopleOnOneContactTheSecondSaveIsRefusedAndRefreshShowsTheFirst) {
    list.createContacts({contactNamed("Ada"), contactNamed("Bob")});
    startOn(list.uri());
    // Someone else saves the contact while it is shown here.
    const ServerSession other(list.uri());
    other.exec("UPDATE Table1 SET name = 'Ada Lovelace' WHERE name = 'Ada'");
    form->txtFieldWidgets[0]->setFocus();
    typeText(QStringLiteral(" King"));
    clickOn(form->cmdUpdate);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("changed by another program")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(fieldText(0), "Ada King");
    clickOn(form->cmdRefresh);
    EXPECT_EQ(fieldText(0), "Ada Lovelace");
    EXPECT_EQ(list.readAll()[0][0], "Ada Lovelace");
}

TEST_F(ServerWindowTest, AStoppedSessionIsOneBoxThenRefreshConnectsAgainAndSavesTheText) {
    list.createContacts({contactNamed("Ada"), contactNamed("Bob")});
    startOn(list.uri("application_name=" + list.schema()));
    form->txtFieldWidgets[0]->setFocus();
    typeText(QStringLiteral("!"));
    const ServerSession other(list.uri());
    other.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
               list.schema() + "'");
    clickOn(form->cmdNext);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("cannot be reached")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(fieldText(0), "Ada!");
    clickOn(form->cmdRefresh);
    EXPECT_EQ(boxes.size(), 1U) << boxes.back().text.toStdString();
    EXPECT_EQ(list.readAll()[0][0], "Ada!");
    EXPECT_EQ(fieldText(0), "Ada!");
}

}  // namespace
}  // namespace varnolet::testing
