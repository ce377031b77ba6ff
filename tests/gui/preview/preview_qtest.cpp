// The preview window: its picture is the file Convert writes, decoded, with
// that file's byte count and PSNR; it follows edits, renders only the newest
// request, never makes the window wait, and says why when there is nothing
// to show.
#include <FreeImage.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "core/bitmap.h"
#include "engine/run/prepare.h"
#include "engine/run/run.h"
#include "engine/run/worker.h"
#include "gui/window/main_window.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/preview/preview_window.h"
#include "gui/dialogs/progress_dialog.h"
#include "qtest_support.h"
#include "settings/settings.h"
#include "support/psnr.h"

using gui::MainWindow;
using gui::PreviewWindow;
using gui_test::ScriptedPrompts;

namespace {

constexpr int kSettleMs = 60000;

// The pipeline of a conversion of `input` with `s`, as the worker runs it
// before encoding.
Bitmap ConvertedBitmap(const std::string& input, const ConversionSettings& s) {
  ConversionRun run;
  run.inputPath = input;
  run.outputExtension = "jpg";
  run.outputFolder = "/tmp/";
  std::string detail;
  Bitmap bitmap;
  if (PrepareConversionRun(run, s, detail) == PrepareResult::kReady) ProcessImage(run, s, bitmap, {}, nullptr);
  FinishConversionRun(run);
  return bitmap;
}

// The first pixel where the screen picture and the bitmap differ, or "".
QString FirstDifference(const QImage& shown, FIBITMAP* bitmap) {
  if (!bitmap) return "no bitmap";
  const int w = static_cast<int>(FreeImage_GetWidth(bitmap)), h = static_cast<int>(FreeImage_GetHeight(bitmap));
  if (shown.size() != QSize(w, h))
    return QString("size %1x%2, bitmap %3x%4").arg(shown.width()).arg(shown.height()).arg(w).arg(h);
  const bool indexed = FreeImage_GetBPP(bitmap) <= 8;
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      RGBQUAD c{};
      if (indexed) {
        BYTE index = 0;
        FreeImage_GetPixelIndex(bitmap, x, h - 1 - y, &index);
        c = palette[index];
      } else {
        FreeImage_GetPixelColor(bitmap, x, h - 1 - y, &c);
      }
      if (shown.pixel(x, y) != qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue))
        return QString("pixel %1,%2: %3 against %4")
            .arg(x).arg(y).arg(shown.pixel(x, y), 8, 16).arg(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue), 8, 16);
    }
  return {};
}

// The largest difference of one channel between two pictures of one size; 256 when the sizes differ.
int LargestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

// `path` decoded by libjpeg with the accurate DCT at `eighths`/8 of its size.
QImage DecodeScaled(const QString& path, unsigned eighths) {
  std::FILE* file = std::fopen(path.toUtf8().constData(), "rb");
  if (!file) return {};
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = eighths;
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB888);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return image;
}

// A file as FreeImage decodes it (a JPEG with the accurate DCT), top row first.
QImage Decoded(const QString& path, FREE_IMAGE_FORMAT format) {
  const Bitmap bitmap(FreeImage_Load(format, path.toUtf8().constData(), format == FIF_JPEG ? JPEG_ACCURATE : 0));
  const Bitmap colour(bitmap ? FreeImage_ConvertTo24Bits(bitmap.get()) : nullptr);
  if (!colour) return {};
  const int w = static_cast<int>(FreeImage_GetWidth(colour.get())), h = static_cast<int>(FreeImage_GetHeight(colour.get()));
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const BYTE* line = FreeImage_GetScanLine(colour.get(), h - 1 - y);
    for (int x = 0; x < w; ++x, line += 3)
      image.setPixel(x, y, qRgb(line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]));
  }
  return image;
}

// A photo-like picture without sharp edges, so that any two good reductions
// of it agree closely.
void WriteSmoothTga(const std::string& path, int width, int height) {
  const Bitmap bitmap(FreeImage_Allocate(width, height, 24));
  for (int y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(bitmap.get(), height - 1 - y);
    for (int x = 0; x < width; ++x, line += 3) {
      line[FI_RGBA_RED] = static_cast<BYTE>(x * 255 / width);
      line[FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / height);
      line[FI_RGBA_BLUE] = static_cast<BYTE>(128 + 100 * std::sin((x + y) / 90.0));
    }
  }
  FreeImage_Save(FIF_TARGA, bitmap.get(), path.c_str(), TARGA_DEFAULT);
}


}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.path() + "/" + name; }

  // A window whose fields name `input` and the temporary folder.
  void Fill(MainWindow& w, const QString& input) {
    w.inputField()->setText(input);
    w.outFolderBox()->setEditText(dir_.path() + "/out/");
  }
  // The open preview once it has settled; null when it did not open or settle.
  PreviewWindow* OpenPreview(MainWindow& w) {
    w.findChild<QAction*>("actionPreview")->trigger();
    PreviewWindow* preview = w.previewWindow();
    return preview && QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs) ? preview : nullptr;
  }

 private slots:
  void initTestCase() {
    QDir(dir_.path()).mkpath("out");
    gui_test::WriteTga(Path("input.tga").toStdString(), 96, 64);
    // A small picture watermark with colours of its own.
    FIBITMAP* mark = FreeImage_Allocate(20, 12, 24);
    for (unsigned y = 0; y < 12; ++y)
      for (unsigned x = 0; x < 20; ++x) {
        RGBQUAD c{static_cast<BYTE>(x * 12), 40, static_cast<BYTE>(y * 20), 0};
        FreeImage_SetPixelColor(mark, x, y, &c);
      }
    FreeImage_Save(FIF_BMP, mark, Path("mark.bmp").toUtf8().constData(), 0);
    FreeImage_Unload(mark);
  }

  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // For each combination, the picture shown is the file Convert writes as
  // FreeImage decodes it with libjpeg's accurate DCT, the byte count is its
  // size, and the PSNR is that decode's against the bitmap before encoding.
  void pictureAndSizeAreTheConversions_data() {
    QTest::addColumn<int>("combination");
    QTest::newRow("plain") << 0;
    QTest::newRow("rotation with resize") << 1;
    QTest::newRow("frame with text watermark") << 2;
    QTest::newRow("picture watermark") << 3;
    QTest::newRow("threshold") << 4;
    QTest::newRow("grey output depth") << 5;
    QTest::newRow("quality 40, chroma 4:2:0, progressive") << 6;
    QTest::newRow("quality 100") << 7;
    QTest::newRow("quality 5") << 8;
  }
  void pictureAndSizeAreTheConversions() {
    QFETCH(int, combination);
    ConversionSettings& s = GlobalSettings();
    switch (combination) {
      case 1:
        s.doImageRotation = 1, s.imageRotation = 30, s.imageRotationBackColor = "#FF8000";
        s.doImageResize = 1, s.imageWidth = 50, s.imageHeight = 50, s.imageWidthUnit = s.imageHeightUnit = 1;
        break;
      case 2:
        s.doFrame = 1, s.solidLeft = s.solidTop = 4, s.solidRight = s.solidBottom = 7, s.solidLeftColor = "#2040FF";
        s.doWatermark = 1, s.text = "%filename% %width%x%height%", s.fontSize = 9, s.textXOffset = 5;
        break;
      case 3:
        s.doWatermark = 2, s.image = Path("mark.bmp").toStdString(), s.imageOpacity = 70;
        break;
      case 4:
        s.doImageThreshold = 1, s.imageThreshold = 100;
        break;
      case 5:
        s.jpgBpp = 8;
        break;
      case 6:
        s.jpgQuality = 40, s.jpgChroma = 2, s.jpgSaveAs = 3;
        break;
      case 7:
        s.jpgQuality = 100;
        break;
      case 8:
        s.jpgQuality = 5;
        break;
    }
    const QString input = Path("input.tga");
    ScriptedPrompts prompts;
    MainWindow w(s, GlobalRun());
    w.show();
    Fill(w, input);
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview);
    QVERIFY2(preview->Settled(), qPrintable(preview->message()));
    QVERIFY2(preview->message().isEmpty(), qPrintable(preview->message()));

    const Bitmap converted = ConvertedBitmap(input.toStdString(), s);
    QVERIFY(preview->byteCount() > 0);
    QVERIFY2(preview->infoText().contains(QString("%1 bytes").arg(preview->byteCount())), qPrintable(preview->infoText()));
    QVERIFY2(preview->infoText().contains("input.jpg"), qPrintable(preview->infoText()));
    QVERIFY2(preview->infoText().contains(QString("%1 bit").arg(FreeImage_GetBPP(converted.get()))),
             qPrintable(preview->infoText()));

    w.findChild<QAction*>("actionConvert")->trigger();
    QVERIFY(w.runInProgress());
    QTRY_VERIFY_WITH_TIMEOUT(w.progressDialog()->workerEnded(), kSettleMs);
    w.progressDialog()->close();
    QTRY_VERIFY(!w.runInProgress());
    QCOMPARE(QFileInfo(Path("out/input.jpg")).size(), preview->byteCount());
    const Bitmap written(FreeImage_Load(FIF_JPEG, Path("out/input.jpg").toUtf8().constData(), JPEG_ACCURATE));
    const QString difference = FirstDifference(preview->picture(), written.get());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const double psnr = BitmapPsnr(converted.get(), written.get());
    QVERIFY2(std::isinf(psnr) ? std::isinf(preview->psnr()) : std::abs(preview->psnr() - psnr) < 0.01,
             qPrintable(QString("%1 dB shown, %2 dB measured").arg(preview->psnr()).arg(psnr)));
    QVERIFY(QFile::remove(Path("out/input.jpg")));
    QVERIFY(prompts.asked().isEmpty());
  }

  // The line of figures under the picture takes the width the window has: a
  // long name, or the PSNR coming in after the picture, never widens the
  // window, which would make every picture again at the new size.
  void figuresNeverWidenTheWindow() {
    const QString input = Path(QString(120, 'n') + ".tga");
    gui_test::WriteTga(input.toStdString(), 96, 64);
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    Fill(w, input);
    w.findChild<QAction*>("actionPreview")->trigger();
    PreviewWindow* preview = w.previewWindow();
    QVERIFY(preview);
    const QSize opened = preview->size();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    // What a narrow window cuts is the name, not the figures before it.
    const QString info = preview->infoText();
    QVERIFY2(info.contains(" dB") && info.indexOf(" dB") < info.indexOf(QString(120, 'n')), qPrintable(info));
    QTest::qWait(100);  // for the layout to follow the last text
    QCOMPARE(preview->size(), opened);
    QVERIFY(QFile::remove(input));
  }

  // Under a byte limit the figures show the quality chosen beside the size: the
  // size a preview at that quality shows, and the file Convert writes.
  void figuresUnderALimitShowTheQualityChosen() {
    const QString input = Path("smooth.tga");
    WriteSmoothTga(input.toStdString(), 320, 240);
    ConversionSettings& s = GlobalSettings();
    const auto previewed = [&](QString& info) -> qint64 {
      ScriptedPrompts prompts;
      MainWindow w(s, GlobalRun());
      w.show();
      Fill(w, input);
      PreviewWindow* preview = OpenPreview(w);
      if (!preview || !preview->message().isEmpty()) return -1;
      info = preview->infoText();
      if (s.jpgMaxSize != "0") {
        w.findChild<QAction*>("actionConvert")->trigger();
        if (!QTest::qWaitFor([&] { return w.progressDialog() && w.progressDialog()->workerEnded(); }, kSettleMs))
          return -1;
        w.progressDialog()->close();
        if (!QTest::qWaitFor([&] { return !w.runInProgress(); }, kSettleMs)) return -1;
      }
      return preview->byteCount();
    };
    QString info;
    s.jpgQuality = 50;
    const qint64 limit = previewed(info);
    QVERIFY(limit > 0);
    QVERIFY2(!info.contains("quality"), qPrintable(info));
    s.jpgQuality = 90;
    s.jpgMaxSize = std::to_string(limit);
    const qint64 bytes = previewed(info);
    QVERIFY(bytes > 0 && bytes <= limit);
    const QRegularExpressionMatch quality = QRegularExpression(QString("%1 bytes, quality (\\d+)").arg(bytes)).match(info);
    QVERIFY2(quality.hasMatch(), qPrintable(info));
    QCOMPARE(QFileInfo(Path("out/smooth.jpg")).size(), bytes);
    s.jpgQuality = quality.captured(1).toInt();
    s.jpgMaxSize = "0";
    QCOMPARE(previewed(info), bytes);
    QVERIFY(QFile::remove(Path("out/smooth.jpg")));
    QVERIFY(QFile::remove(input));
  }

  // Ten changes, each arriving while the one before renders: every render
  // begins, only the last one finishes, and only its picture is shown.
  void latestWins() {
    ConversionSettings& s = GlobalSettings();
    s.doWatermark = 1, s.text = "offset", s.fontSize = 10;
    gui_test::WriteTga(Path("large.tga").toStdString(), 2400, 1800);
    MainWindow w(s, GlobalRun());
    w.show();
    Fill(w, Path("large.tga"));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview && preview->Settled());
    QList<quint64> shown;
    connect(preview, &PreviewWindow::pictureShown, this, [&shown](quint64 g) { shown.append(g); });
    const uint64_t begun = preview->renderer()->RendersBegun(), finished = preview->renderer()->RendersFinished();
    ConversionSettings edited = s;
    for (uint64_t i = 1; i <= 10; ++i) {
      edited.textXOffset = static_cast<int32_t>(3 * i);
      w.PreviewSettings(edited);
      QVERIFY(QTest::qWaitFor([&] { return preview->renderer()->RendersBegun() - begun == i; }, kSettleMs));
    }
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    QCOMPARE(shown, QList<quint64>{preview->requestedGeneration()});
    QCOMPARE(preview->renderer()->RendersFinished() - finished, uint64_t{1});

    // A stage that cannot stop halfway (a free rotation of the large picture)
    // is running: closing returns without it, and its thread ends afterwards.
    edited.doImageRotation = 1, edited.imageRotation = 30;
    const uint64_t started = preview->renderer()->RendersBegun();
    w.PreviewSettings(edited);
    QVERIFY(QTest::qWaitFor([&] { return preview->renderer()->RendersBegun() > started; }, kSettleMs));
    QTest::qWait(50);
    QVERIFY(!preview->Settled());
    QElapsedTimer clock;
    clock.start();
    preview->close();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(gui::PreviewRenderer::LiveThreads() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(gui::PreviewRenderer::LiveThreads(), 0, kSettleMs);
  }

  // Typing into the input field renders once, after the pause; a preview of
  // the whole file system closes at once while it walks.
  void typingWaitsAndCloseNeverWaits() {
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    Fill(w, Path("input.tga"));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview);
    const uint64_t begun = preview->renderer()->RendersBegun(), typed = preview->requestedGeneration();
    w.inputField()->clear();
    QTest::keyClicks(w.inputField(), Path("input.tga"));
    QCOMPARE(preview->requestedGeneration(), typed);
    QVERIFY(QTest::qWaitFor([&] { return preview->requestedGeneration() > typed && preview->Settled(); }, kSettleMs));
    QCOMPARE(preview->renderer()->RendersBegun() - begun, uint64_t{1});
    QVERIFY2(preview->message().isEmpty(), qPrintable(preview->message()));

    const uint64_t before = preview->requestedGeneration();
    w.inputField()->setText("/");
    QVERIFY(QTest::qWaitFor([&] { return preview->requestedGeneration() > before; }, kSettleMs));
    QVERIFY(!preview->Settled());
    QPointer<PreviewWindow> guard(preview);
    QElapsedTimer clock;
    clock.start();
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(guard.isNull());
    QVERIFY(!w.previewWindow());
    QTRY_COMPARE_WITH_TIMEOUT(gui::PreviewRenderer::LiveThreads(), 0, kSettleMs);
  }

  // Esc and Ctrl+W close the preview.
  void keysClose_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
  }
  void keysClose() {
    QFETCH(QKeySequence, keys);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    Fill(w, Path("input.tga"));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview);
    QPointer<PreviewWindow> guard(preview);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    QTest::keySequence(preview, keys);
    QTRY_VERIFY(guard.isNull() || !guard->isVisible());
  }

  // What cannot be shown is said in the window, with no message box.
  void failuresShowTheirMessage_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("message");
    QTest::newRow("broken Targa") << "broken.tga" << 0 << "broken.tga: ";
    QTest::newRow("no input") << "" << 0 << "No input file(s) found.";
    QTest::newRow("resize width 0") << "input.tga" << 1 << "Invalid resize width value!";
    QTest::newRow("missing watermark picture") << "input.tga" << 2
                                               << "Unable to load selected file as a watermark image: /no/such.png";
  }
  void failuresShowTheirMessage() {
    QFETCH(QString, input);
    QFETCH(int, setting);
    QFETCH(QString, message);
    gui_test::WriteFile(Path("broken.tga").toStdString(), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x18\0junk", 22));
    ConversionSettings& s = GlobalSettings();
    if (setting == 1) s.doImageResize = 1, s.imageWidth = 0, s.imageHeight = 10;
    if (setting == 2) s.doWatermark = 2, s.image = "/no/such.png";
    ScriptedPrompts prompts;
    MainWindow w(s, GlobalRun());
    w.show();
    Fill(w, input.isEmpty() ? QString() : Path(input));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview && preview->Settled());
    QVERIFY2(preview->message().contains(message), qPrintable(preview->message()));
    QVERIFY(preview->picture().isNull());
    QVERIFY(prompts.asked().isEmpty());
    // The next good render replaces the message.
    ResetSettings(s, false);
    Fill(w, Path("input.tga"));
    w.RefreshPreview();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    QVERIFY2(preview->message().isEmpty(), qPrintable(preview->message()));
    QCOMPARE(preview->picture().size(), QSize(96, 64));
  }

  // A list in the input field shows the first file its run converts: an
  // empty file ahead of it is left out as the run leaves it out.
  void aListShowsTheFileItsRunConvertsFirst() {
    gui_test::WriteTga(Path("second.tga").toStdString(), 40, 30);
    gui_test::WriteFile(Path("empty.tga").toStdString(), "");
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    Fill(w, "\"" + Path("empty.tga") + "\" \"" + Path("second.tga") + "\" \"" + Path("input.tga") + "\"");
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview && preview->Settled());
    QVERIFY2(preview->message().isEmpty(), qPrintable(preview->message()));
    QCOMPARE(preview->picture().size(), QSize(40, 30));
    QVERIFY2(preview->infoText().contains("second.jpg"), qPrintable(preview->infoText()));
  }

  // An edit in the preferences dialog shows before OK; Cancel shows the
  // stored settings again.
  void followsTheDialogUntilCancel() {
    ConversionSettings& s = GlobalSettings();
    MainWindow w(s, GlobalRun());
    w.show();
    Fill(w, Path("input.tga"));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview && preview->Settled());
    const QImage stored = preview->picture();

    w.PreferencesCommand();
    auto* dialog = w.findChild<gui::PreferencesDialog*>("preferencesDialog");
    QVERIFY(dialog);
    auto* flip = dialog->findChild<QCheckBox*>("Transform/Do Image Flip Horizontal");
    QVERIFY(flip);
    const uint64_t before = preview->requestedGeneration();
    flip->setChecked(true);
    QVERIFY(preview->requestedGeneration() > before);
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    // A decoded JPEG of the flipped picture: the mirror image, but for the coding error.
    QVERIFY(preview->picture() != stored);
    QVERIFY2(LargestDifference(preview->picture(), stored.mirrored(true, false)) <= 12,
             qPrintable(QString::number(LargestDifference(preview->picture(), stored.mirrored(true, false)))));
    QCOMPARE(s.doImageFlipHorizontal, 0);

    QVERIFY(dialog->findChild<QPushButton*>("cancelButton"));
    dialog->findChild<QPushButton*>("cancelButton")->click();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    QCOMPARE(preview->picture(), stored);
  }

  // Fit and 100 %; Original latched by a click, or shown while held. A click is
  // told from a hold by its length, so it is made at once, as a slow machine
  // between a mouse's press and release would not make it.
  void viewsAndOriginal() {
    ConversionSettings& s = GlobalSettings();
    gui_test::WriteTga(Path("wide.tga").toStdString(), 1200, 800);
    MainWindow w(s, GlobalRun());
    w.show();
    Fill(w, Path("wide.tga"));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview && preview->Settled());
    preview->show();
    QVERIFY(preview->view()->fitted());
    preview->findChild<QToolButton*>("previewActualSize")->click();
    QVERIFY(!preview->view()->fitted());
    QVERIFY(preview->view()->horizontalScrollBar()->maximum() > 0);
    preview->findChild<QToolButton*>("previewFit")->click();
    QVERIFY(preview->view()->fitted());
    QCOMPARE(preview->view()->horizontalScrollBar()->maximum(), 0);
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));

    auto* original = preview->findChild<QToolButton*>("previewOriginal");
    original->click();
    QVERIFY(preview->showingOriginal());
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    const QSize view = preview->view()->viewport()->size();
    QCOMPARE(preview->view()->picture().size(), QSize(1200, 800).scaled(view, Qt::KeepAspectRatio));
    original->click();
    QVERIFY(!preview->showingOriginal());
    QTest::mousePress(original, Qt::LeftButton);
    QVERIFY(preview->showingOriginal());
    QTest::qWait(500);
    QTest::mouseRelease(original, Qt::LeftButton);
    QVERIFY(!preview->showingOriginal());
    QCOMPARE(preview->view()->picture(), preview->picture());
  }

  // A picture larger than the view is made at the view's size, from the same
  // file Convert writes: decoded at the decoder's scale just above the view,
  // the input reduced as it is read. At 100 % both come at full size, as
  // FreeImage decodes the two files.
  void largePicturesAreMadeForTheView() {
    WriteSmoothTga(Path("smooth.tga").toStdString(), 1200, 800);
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    Fill(w, Path("smooth.tga"));
    PreviewWindow* preview = OpenPreview(w);
    QVERIFY(preview && preview->Settled());
    QVERIFY2(preview->message().isEmpty(), qPrintable(preview->message()));
    preview->show();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    const QSize view = preview->view()->viewport()->size(), fitted = QSize(1200, 800).scaled(view, Qt::KeepAspectRatio);
    QCOMPARE(preview->outputSize(), QSize(1200, 800));
    QVERIFY2(preview->infoText().contains("1200 × 800"), qPrintable(preview->infoText()));
    const QImage scaled = preview->picture();
    QVERIFY2(scaled.width() < 1200 && scaled.width() >= fitted.width() && scaled.height() >= fitted.height(),
             qPrintable(QString("%1x%2 for a view of %3x%4").arg(scaled.width()).arg(scaled.height())
                            .arg(view.width()).arg(view.height())));

    auto* original = preview->findChild<QToolButton*>("previewOriginal");
    original->click();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    const QImage input = Decoded(Path("smooth.tga"), FIF_TARGA);
    const QImage inputFitted = preview->view()->picture();
    QCOMPARE(inputFitted.size(), QSize(1200, 800).scaled(preview->view()->viewport()->size(), Qt::KeepAspectRatio));
    const int apart = LargestDifference(inputFitted.convertToFormat(QImage::Format_RGB32),
                                        input.scaled(inputFitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY2(apart <= 4, qPrintable(QString::number(apart)));
    original->click();

    preview->findChild<QToolButton*>("previewActualSize")->click();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    QCOMPARE(preview->picture().size(), QSize(1200, 800));
    original->click();
    QVERIFY(preview->view()->picture().convertToFormat(QImage::Format_RGB32) == input);
    original->click();
    const QImage full = preview->picture();

    w.findChild<QAction*>("actionConvert")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w.progressDialog()->workerEnded(), kSettleMs);
    w.progressDialog()->close();
    QTRY_VERIFY(!w.runInProgress());
    const QString written = Path("out/smooth.jpg");
    QCOMPARE(QFileInfo(written).size(), preview->byteCount());
    QVERIFY(full.convertToFormat(QImage::Format_RGB32) == Decoded(written, FIF_JPEG));
    // 1200 is 150 a step of the decoder's eighths.
    const QImage sameScale = DecodeScaled(written, static_cast<unsigned>(scaled.width() / 150));
    QCOMPARE(sameScale.size(), scaled.size());
    QVERIFY(scaled.convertToFormat(QImage::Format_RGB32) == sameScale.convertToFormat(QImage::Format_RGB32));

    preview->findChild<QToolButton*>("previewFit")->click();
    QVERIFY(QTest::qWaitFor([preview] { return preview->Settled(); }, kSettleMs));
    QCOMPARE(preview->picture().size(), scaled.size());
    QVERIFY(QFile::remove(written));
    QVERIFY(prompts.asked().isEmpty());
  }
};

VELMORA_GUI_SUITE(PreviewTest, "preview")
#include "preview_qtest.moc"
