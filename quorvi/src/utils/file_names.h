#pragma once

#include <QString>

namespace quorvi {

// A file name as a screen shows it: without the controls of writing direction that a sender may
// hide in it ("invoice\u202Efdp.exe" must not read "invoiceexe.pdf"), and isolated, so that a
// right-to-left name neither reorders the text around it nor is reordered by it.
QString shownFileName(const QString &name);

} // namespace quorvi
