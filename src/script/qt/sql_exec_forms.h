#pragma once
// The Qt forms of the SQL command window (frmSQLexecCommand) and of its
// result browse (frmSQLexecBrowse), and the SQL highlighter of the edit box.

class QTextDocument;

namespace script::qt {

// Registers both forms (and the shared browse tools' forms).
void registerSqlExecForms();
// Colours SQL keywords, quoted texts and comments in `document`; the
// highlighter belongs to the document.
void highlightSql(QTextDocument* document);

}  // namespace script::qt
