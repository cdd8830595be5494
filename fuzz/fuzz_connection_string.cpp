// Connection strings and data-link (.udl) files: any text is read or refused with the program's
// own error; the pieces the connection uses are sane, and a connection string written back
// reads back to the same pieces.

#include "ConnectionString.h"
#include "FuzzSupport.h"
#include "QirException.h"

namespace {

const char *const Keys[] = {"Provider", "Data Source", "Initial Catalog", "User ID", "Password",
                            "Persist Security Info"};

void checkPieces(const QString &text)
{
    const ConnectionString cs = ConnectionString::parse(text);
    fuzz::check(cs.port() > 0 && cs.port() < 65536, "a port outside the range", text);
    fuzz::check(!cs.host().isEmpty(), "an empty host", text);
    cs.serverLabel();
    const QString written = cs.toString();
    const ConnectionString again = ConnectionString::parse(written);
    for (const char *key : Keys) {
        const QString k = QLatin1String(key);
        fuzz::check(again.value(k) == cs.value(k), "a connection string does not read back",
                    text + QStringLiteral("\n -> ") + written + QStringLiteral("\n key ") + k + QStringLiteral(": [")
                        + cs.value(k) + QStringLiteral("] -> [") + again.value(k) + u']');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    // The text as a connection string; "FILE NAME=" would read another file, so it is the
    // data-link case below.
    const QString text = QString::fromUtf8(input);
    if (!text.contains(QLatin1String("file name"), Qt::CaseInsensitive))
        checkPieces(text);
    // The same bytes as a data-link file.
    try {
        const QString path = fuzz::writeFile(QStringLiteral("Conn.udl"), input);
        const QString init = ConnectionString::readDataLinkFile(path);
        if (!init.contains(QLatin1String("file name"), Qt::CaseInsensitive))
            checkPieces(init);
    } catch (const EQirException &) {
    }
    return 0;
}
