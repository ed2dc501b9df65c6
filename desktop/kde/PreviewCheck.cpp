// kde-preview-check FILE...: asks KIO for each FILE's thumbnail (128 px) with the plug-ins Dolphin
// uses by default, and prints one line each: "thumbnail W H FILE" or "failed FILE"; first a line that
// says whether our plug-in is among the default ones. Exits 0 once every request has ended.
#include <KFileItem>
#include <KIO/PreviewJob>

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QStringList const plugins = KIO::PreviewJob::defaultPlugins();
    std::printf("plugin vistrelthumbnail %s\n", plugins.contains(QStringLiteral("vistrelthumbnail")) ? "default" : "missing");
    KFileItemList items;
    for (QString const& argument : application.arguments().mid(1))
        items.append(KFileItem(QUrl::fromLocalFile(argument)));
    auto* job = new KIO::PreviewJob(items, QSize(128, 128), &plugins);
    job->setIgnoreMaximumSize(true);
    QObject::connect(job, &KIO::PreviewJob::gotPreview, [](KFileItem const& item, QPixmap const& picture) {
        std::printf("thumbnail %d %d %s\n", picture.width(), picture.height(), qPrintable(item.localPath()));
    });
    QObject::connect(job, &KIO::PreviewJob::failed, [](KFileItem const& item) {
        std::printf("failed %s\n", qPrintable(item.localPath()));
    });
    QObject::connect(job, &KJob::result, &application, &QCoreApplication::quit);
    QTimer::singleShot(240000, &application, [&application] {
        std::printf("timed out\n");
        application.exit(1);
    });
    job->start();
    return application.exec();
}
