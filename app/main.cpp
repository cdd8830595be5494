#include "Connection.h"
#include "DbError.h"
#include "MainForm.h"
#include "QirException.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList args = app.arguments();
    const QString cs = args.size() > 1 ? QStringLiteral("FILE NAME=.\\") + args[1]
                                       : QStringLiteral("FILE NAME=") + QDir(exeDir).filePath(QStringLiteral("Conn.udl"));
    Connection con;
    try {
        con.open(cs);
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Declaratii"), QString::fromUtf8(e.what()));
        return 1;
    }
    TMainForm w;
    w.setConnectionText(QStringLiteral("%1(%2)").arg(con.property(QStringLiteral("Data Source")),
                                                     con.property(QStringLiteral("Initial Catalog"))));
    w.showMaximized();
    return app.exec();
}
