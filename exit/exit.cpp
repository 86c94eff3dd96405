// SPDX-License-Identifier: MIT
#include "exit/exit.h"

#include <QString>

#include "window/toolkit.h"

#ifndef VARNOLET_CONTACT_EMAIL
#error "VARNOLET_CONTACT_EMAIL is set by the build"
#endif
#ifndef VARNOLET_CONTACT_WEB
#error "VARNOLET_CONTACT_WEB is set by the build"
#endif

namespace varnolet {
namespace {

constexpr QChar kLF = u'\n';

bool userConfirmsExit() {
    return toolkit::MsgBox(QStringLiteral("Do You want to Exit?"), toolkit::kYesNoQuestion,
                           QStringLiteral("Exit")) == toolkit::kAnswerYes;
}

QString farewellText() {
    return QStringLiteral("If any bug found please mail to me.") + kLF + kLF +
           QStringLiteral("email: ") + QString::fromUtf8(VARNOLET_CONTACT_EMAIL) +
           QStringLiteral(" and") + kLF + QStringLiteral("web address : ") +
           QString::fromUtf8(VARNOLET_CONTACT_WEB) + kLF + kLF + QStringLiteral("Thank You");
}

void sayFarewellAndEnd() {
    toolkit::MsgBox(farewellText(), toolkit::kInformation, QStringLiteral("Thank You"));
    toolkit::EndAtOnce();
}

}  // namespace

void cmdClose_Click(frmTable1& /*form*/) {
    if (!userConfirmsExit()) return;
    sayFarewellAndEnd();
}

void Form_QueryUnload(frmTable1& /*form*/, int& cancel) {
    // Refused from the start: while the question is open the close must not go on.
    cancel = 1;
    if (!userConfirmsExit()) return;
    sayFarewellAndEnd();
}

}  // namespace varnolet
