// SPDX-License-Identifier: MIT
#pragma once
// The text of a multi-line box as it goes back to the file. A QPlainTextEdit keeps lines
// as paragraphs and gives every line end back as "\n", so a value stored with CRLF (as
// Access imports keep it) would be rewritten whole after one typed letter.
#include <QString>

namespace varnolet {

// The box's text with the paragraph and line separators of QTextDocument::toRawText()
// turned into "\n"; unlike toPlainText() it keeps a no-break space as it is.
QString boxText(const QString& rawText);

// `edited` (the box's text, line ends as "\n") written in the manner of `stored`: the
// parts the user did not change keep the stored characters and line ends exactly, and
// the line ends the user typed take the stored value's own (its first CRLF, CR or LF).
QString withStoredLineEnds(const QString& stored, const QString& edited);

}  // namespace varnolet
