#pragma once
// Qt for tests: one application object on the offscreen platform, a copy of
// the shipped catalogue in a throw-away program folder, and a way to act in
// a modal window once it is up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "../shipped_language_dir.h"
#include "../tool_folder.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '"' << texts.join("\", \"").toStdString() << '"';
}

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ombrixtool-qt-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle("Fusion");
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

// A program folder with the shipped language files and the fixture devices.
inline void UseShippedCatalogue(const TempToolFolder& folder, int languageSetting) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(ShippedLanguageDir()))
        fs::copy_file(entry.path(), folder.File("Language/" + entry.path().filename().string()),
                      fs::copy_options::overwrite_existing);
    platform::write_profile_string("LANGUAGE", "Language", std::to_string(languageSetting).c_str(),
                                   folder.SettingsFile().c_str());
}

// From the source folder, not __FILE__: a build folder inside the source
// tree gets relative source paths, which ctest's working folder breaks.
inline std::string FixtureConfig() { return std::string(OMBRIX_SOURCE_DIR) + "/tests/ombrixtool/qt/fixtures/config.ini"; }

// Runs act on the next modal window (a dialog or message box) as soon as it
// is up; while it is up, the code that opened it is still waiting in exec().
inline void WhenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start(5);
}

// Serves the window thread until done() holds or timeoutMs passes; false on
// the timeout. A caller that then waits for a worker must first release the
// workers (QtUiHost::Close), as a worker may be waiting for this thread.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;  // ends each wait below, so that done() is checked again
    tick.start(10);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
