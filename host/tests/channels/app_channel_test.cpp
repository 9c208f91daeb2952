/*
 * Tests picture conversion from the channel call to the file it writes, and the memory figure from
 * the channel call down to the parsing of the status text. Inputs go to a temporary folder apart
 * from the test home, so the home's "file" folder shows exactly what conversions left behind. A
 * refused picture is answered as a success with a null value, which is why the helpers check the
 * result's kind and the tests check its value. Damaged and oversized inputs are made by cutting or
 * patching the bytes of a generated HEIC.
 */
#include "host_fixture.h"
#include "heic_picture.h"
#include "picture_conversion.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>
#include <utility>

using namespace hosttest;
using quorvi::MethodResult;

namespace {

// The picture claims `side` x `side` pixels in every image-size property.
QByteArray claimingSide(QByteArray heic, quint32 side)
{
    // The size is stored with its highest byte first: 8192 is 0x2000 and becomes 00 00 20 00.
    const char bytes[4] = {char(side >> 24), char(side >> 16), char(side >> 8), char(side)};
    // In an "ispe" box the four type letters are followed by four bytes of version and flags, then
    // the width at +8 and the height at +12. The search ends when indexOf() gives -1. The picture
    // data keeps its real size; only the claim changes.
    for (qsizetype at = heic.indexOf("ispe"); at > 0; at = heic.indexOf("ispe", at + 4)) {
        heic.replace(at + 8, 4, bytes, 4);
        heic.replace(at + 12, 4, bytes, 4);
    }
    return heic;
}

// Returns the path so that a call can stand directly inside an argument list, or an empty string
// when the file cannot be opened. The data is flushed when `file` is destroyed on return, before a
// conversion reads it.
QString writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(data);
    return path;
}

class AppChannelTest : public HostFixture {
protected:
    // Expects success for refused input too, so callers need to look only at whether the value is
    // null.
    QVariant convert(const QVariant &arguments)
    {
        const MethodResult result = call(*appChannel, QStringLiteral("heicTranformPng"), arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::success);
        return result.value;
    }
    QVariant convertPath(const QString &path) { return convert(QVariantMap{{QStringLiteral("heicString"), path}}); }

    QTemporaryDir inputs;
};

} // namespace

TEST_F(AppChannelTest, AHeicPictureBecomesAJpegInTheDocumentsFileFolder)
{
    const QByteArray heic = makeHeic();
    // Stops here when no usable HEIC could be made, so that a later failure points at the
    // conversion and not at its input.
    ASSERT_GT(heic.size(), 100);
    const QString source = writeFile(inputs.filePath(QStringLiteral("photo.HEIC")), heic);
    const QString folder = QDir(testkit::home()).filePath(QStringLiteral("file"));
    // The folder must be absent at first, or the permission check below would say nothing about
    // how the conversion makes it.
    ASSERT_FALSE(QFileInfo::exists(folder));

    const QVariant first = convertPath(source);
    // A null answer has another type, so this also proves that the conversion succeeded.
    ASSERT_EQ(first.typeId(), QMetaType::QString);
    const QFileInfo written(first.toString());
    EXPECT_EQ(written.absolutePath(), folder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.jpeg$")).match(written.fileName()).hasMatch())
        << written.fileName().toStdString();
    // The folder was made on the way, for its user alone.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                 | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    QImageReader reader(written.filePath());
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage jpeg = reader.read();
    EXPECT_EQ(jpeg.size(), QSize(64, 48));
    // Roughly the colours drawn (JPEG at low quality is not exact).
    EXPECT_NEAR(qBlue(jpeg.pixel(32, 24)), 128, 24);

    // A second conversion of the same picture gets a name of its own in the same folder.
    const QVariant second = convertPath(source);
    ASSERT_EQ(second.typeId(), QMetaType::QString);
    // The source is the same both times, so the name cannot depend on the picture or its path
    // alone.
    EXPECT_NE(second.toString(), first.toString());
    EXPECT_EQ(QFileInfo(second.toString()).absolutePath(), folder);
}

TEST_F(AppChannelTest, APictureOfAnotherFormatIsConvertedAllTheSame)
{
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Columns 0 to 14 become opaque red and the rest stays transparent. The temporary painter ends
    // with this statement, so the drawing is finished before the picture is saved.
    QPainter(&picture).fillRect(0, 0, 15, 20, Qt::red);
    const QString source = inputs.filePath(QStringLiteral("picture.heic")); // the extension is not trusted
    // The format is named explicitly, because the file's extension does not say PNG.
    ASSERT_TRUE(picture.save(source, "PNG"));

    const QVariant result = convertPath(source);
    ASSERT_EQ(result.typeId(), QMetaType::QString);
    const QImage jpeg(result.toString());
    ASSERT_EQ(jpeg.size(), QSize(30, 20));
    EXPECT_GT(qRed(jpeg.pixel(5, 10)), 200);
    // Green tells white from both red and black: a transparent pixel flattened onto black would
    // give about 0 here.
    EXPECT_GT(qGreen(jpeg.pixel(25, 10)), 200); // transparent parts turn white
}

TEST_F(AppChannelTest, BadArgumentsAndUnreadableOrHostileFilesAnswerNullAndLeaveNoFile)
{
    const QByteArray heic = makeHeic();
    ASSERT_GT(heic.size(), 100);

    // Claims a picture far larger than any allowed, in every image-size property.
    QByteArray huge = heic;
    // 16000 is 0x3e80. Each side is within kMaxPictureSide (16384), but the area of 256,000,000
    // pixels is far above kMaxPicturePixels, so the area bound is the one exceeded.
    const char side[4] = {0, 0, 0x3e, char(0x80)}; // 16000
    int patched = 0;
    for (qsizetype at = huge.indexOf("ispe"); at > 0; at = huge.indexOf("ispe", at + 4), ++patched) {
        huge.replace(at + 8, 4, side, 4);
        huge.replace(at + 12, 4, side, 4);
    }
    // Without a patched box the file would be an ordinary picture that converts.
    ASSERT_GT(patched, 0);

    // The length is given because the text holds zero bytes: 4 + 8 + 4 + 8 = 24, which is also the
    // 0x18 in the box's size field. The literal is split after \x18 because the "f" that follows
    // is a hexadecimal digit and would join the escape.
    QByteArray garbage("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    // The noise is the same in each run: 0, 138, 25 and so on, with values from 0 to 250.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) % 251));

    // The order matters: the first entry writes a.heic, and the second names that file under a
    // wrong key. The file itself is convertible, so in both entries the null answer comes from the
    // shape of the arguments.
    const struct {
        const char *what;
        QVariant arguments;
    } cases[] = {
        {"a list", QVariantList{writeFile(inputs.filePath(QStringLiteral("a.heic")), heic)}},
        {"a map without the key", QVariantMap{{QStringLiteral("path"), inputs.filePath(QStringLiteral("a.heic"))}}},
        {"a number under the key", QVariantMap{{QStringLiteral("heicString"), 42}}},
        {"no arguments", QVariant()},
        {"a missing file", QVariantMap{{QStringLiteral("heicString"), inputs.filePath(QStringLiteral("none.heic"))}}},
        {"a folder", QVariantMap{{QStringLiteral("heicString"), inputs.path()}}},
        {"an empty path", QVariantMap{{QStringLiteral("heicString"), QString()}}},
        {"a text file", QVariantMap{{QStringLiteral("heicString"),
                                     writeFile(inputs.filePath(QStringLiteral("notes.heic")), "no picture here")}}},
        {"a truncated HEIC", QVariantMap{{QStringLiteral("heicString"),
                                          writeFile(inputs.filePath(QStringLiteral("cut.heic")), heic.left(heic.size() / 2))}}},
        {"a HEIC cut short in its picture data",
         QVariantMap{{QStringLiteral("heicString"),
                      writeFile(inputs.filePath(QStringLiteral("cut-end.heic")), heic.left(heic.size() - 16))}}},
        {"a HEIC that claims a huge size", QVariantMap{{QStringLiteral("heicString"),
                                                        writeFile(inputs.filePath(QStringLiteral("huge.heic")), huge)}}},
        {"noise behind a HEIC header", QVariantMap{{QStringLiteral("heicString"),
                                                    writeFile(inputs.filePath(QStringLiteral("noise.heic")), garbage)}}},
    };
    for (const auto &c : cases) {
        // Names the case in a failure's output, since all of them share the same two checks.
        SCOPED_TRACE(c.what);
        const QVariant result = convert(c.arguments);
        EXPECT_TRUE(result.isNull()) << result.toString().toStdString();
    }
    const QDir folder(QDir(testkit::home()).filePath(QStringLiteral("file")));
    // A folder that was not made lists as empty too, so this holds whether or not a conversion got
    // as far as making it.
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
}

TEST_F(AppChannelTest, AFolderThatCannotBeMadeAnswersNull)
{
    // The picture is a good one, so the null answer can come only from the blocked folder.
    const QString source = writeFile(inputs.filePath(QStringLiteral("a.heic")), makeHeic());
    // A file where the folder should go.
    writeFile(QDir(testkit::home()).filePath(QStringLiteral("file")), "in the way");
    EXPECT_TRUE(convertPath(source).isNull());
}

TEST_F(AppChannelTest, MemoryIsTheResidentSizeAndUnknownNamesAreNotImplemented)
{
    const MethodResult memory = call(*appChannel, QStringLiteral("getAppMemory"));
    ASSERT_EQ(memory.kind, MethodResult::Kind::success);
    EXPECT_EQ(memory.value.typeId(), QMetaType::LongLong);
    // More than 1 MiB rules out the 0 that stands for an unreadable figure, and also a figure left
    // in kilobytes unless the process exceeds 1 GiB.
    EXPECT_GT(memory.value.toLongLong(), 1024 * 1024);

    // Names must match exactly, including case; near spellings and the empty name find no method.
    for (const char *name : {"GetAppMemory", "getappmemory", "heicTransformPng", "heicTranformPNG", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(*appChannel, QString::fromLatin1(name)).kind, MethodResult::Kind::notImplemented);
    }
    // The channel stays usable.
    EXPECT_EQ(call(*appChannel, QStringLiteral("getAppMemory")).kind, MethodResult::Kind::success);
}

// A conversion runs off the event loop: a call made after it is answered first.
TEST_F(AppChannelTest, AConversionNeverHoldsTheEventLoop)
{
    const QByteArray heic = makeHeic();
    const QByteArray claimed = claimingSide(heic, 8192);
    // Equal bytes would mean that no size was patched, and the refusal expected below would not be
    // tested.
    ASSERT_NE(claimed, heic);
    // Both a refused and a converted picture are tried, as a refusal must not be answered ahead of
    // the later call either.
    for (const QString &source : {writeFile(inputs.filePath(QStringLiteral("8192.heic")), claimed),
                                  writeFile(inputs.filePath(QStringLiteral("small.heic")), heic)}) {
        SCOPED_TRACE(source.toStdString());
        QStringList answered;
        std::optional<MethodResult> converted;
        // The callbacks refer to locals of this round, so the wait below has to see both answers
        // before the round ends.
        appChannel->invokeMethod(QStringLiteral("heicTranformPng"), QVariantMap{{QStringLiteral("heicString"), source}},
                                 [&](MethodResult r) {
                                     answered << QStringLiteral("heicTranformPng");
                                     converted = std::move(r);
                                 });
        appChannel->invokeMethod(QStringLiteral("getAppMemory"), {},
                                 [&](MethodResult) { answered << QStringLiteral("getAppMemory"); });
        ASSERT_TRUE(testkit::waitUntil([&] { return answered.size() == 2; }, 10000));
        // The calls went out in the opposite order. A conversion done inside the call would have
        // put its own answer first.
        EXPECT_EQ(answered, (QStringList{QStringLiteral("getAppMemory"), QStringLiteral("heicTranformPng")}));
        ASSERT_EQ(converted->kind, MethodResult::Kind::success);
        if (source.endsWith(QStringLiteral("8192.heic"))) {
            // 67 megapixels declared: above the cap, refused before anything is decoded.
            EXPECT_TRUE(converted->value.isNull());
        } else {
            EXPECT_EQ(QImageReader(converted->value.toString()).size(), QSize(64, 48));
        }
    }
}

TEST_F(AppChannelTest, LargePicturesAreConvertedScaledToTheLargestSizeShown)
{
    struct Large {
        const char *format;
        QSize size;
        QSize expected;
    };
    // Scaling keeps the proportions and drops fractions: 50 * 4096 / 5000 = 40.96 gives 40, and
    // 300 * 4096 / 8200 = 149.85 gives 149. The last picture sits exactly at the limit and keeps
    // its size; at four bytes a pixel it takes 67,108,864 bytes, within kMaxFullDecodeBytes.
    for (const Large &large : {Large{"PNG", QSize(5000, 50), QSize(host::kMaxOutputSide, 40)},
                               Large{"JPEG", QSize(300, 8200), QSize(149, host::kMaxOutputSide)},
                               Large{"PNG", QSize(4096, 4096), QSize(4096, 4096)}}) {
        SCOPED_TRACE(large.format);
        QImage picture(large.size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString source = inputs.filePath(QStringLiteral("large.%1").arg(QString::fromLatin1(large.format)));
        ASSERT_TRUE(picture.save(source, large.format));
        const QVariant result = convertPath(source);
        ASSERT_EQ(result.typeId(), QMetaType::QString);
        // Reads the size from the file's header, without decoding the picture.
        EXPECT_EQ(QImageReader(result.toString()).size(), large.expected);
    }
}

// Only HEIF pictures and the raster formats photos come in: an SVG drawing that pulls in a local
// picture, and the text formats Qt also reads, are no pictures to convert.
TEST_F(AppChannelTest, DrawingsAndOtherFormatsAreRefusedWhateverTheirName)
{
    // A real, readable picture, so that a reader following the drawing's link would have something
    // to show and the conversion would not come back null.
    QImage secret(40, 40, QImage::Format_RGB32);
    secret.fill(Qt::red);
    const QString secretPath = inputs.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(secret.save(secretPath, "PNG"));
    const QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                          "<image href=\"%1\" width=\"40\" height=\"40\"/></svg>")
                               .arg(secretPath)
                               .toUtf8();
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray xpm;
    {
        // The inner block ends the buffer's use of `xpm` before the bytes are copied into the list
        // below.
        QBuffer buffer(&xpm);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "XPM"));
    }
    // The same bytes come under their own extension and under those of accepted formats, so a
    // refusal that went by the name would fail here.
    for (const auto &[name, bytes] : {std::pair{"drawing.svg", svg}, std::pair{"drawing.heic", svg},
                                      std::pair{"drawing.png", svg}, std::pair{"icon.xpm", xpm},
                                      std::pair{"icon.jpg", xpm}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(convertPath(writeFile(inputs.filePath(QString::fromLatin1(name)), bytes)).isNull());
    }
    EXPECT_TRUE(QDir(QDir(testkit::home()).filePath(QStringLiteral("file"))).entryList(QDir::Files).isEmpty());
}

TEST(HostMemory, TheFootprintIsZeroWhenItCannotBeRead)
{
    // 2048 kB gives 2,097,152 bytes. The lines before and after must not disturb the result, nor
    // must the spaces in front of the number.
    EXPECT_EQ(host::LinuxHostServices::residentBytesFromStatus("Name:\tx\nVmRSS:\t  2048 kB\nVmHWM: 1 kB\n"),
              2048 * 1024);
    // In turn: no text, no number, words, a negative number, one too large for 64 bits, another
    // field alone, and a unit other than kB.
    for (const char *status : {"", "VmRSS:\n", "VmRSS: lots kB\n", "VmRSS: -5 kB\n", "VmRSS: 99999999999999999999 kB\n",
                               "VmHWM: 10 kB\n", "VmRSS: 10 MB\n"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(host::LinuxHostServices::residentBytesFromStatus(status), 0);
    }
    host::LinuxHostServices::Options options;
    // A file that cannot be opened must end in the same 0 as text that cannot be parsed.
    options.procStatusPath = QStringLiteral("/proc/self/no-such-file");
    host::LinuxHostServices services(QDBusConnection(QString()), options);
    EXPECT_EQ(services.memoryFootprint(), 0);
}

// A HEIC larger than a chat shows is decoded in its own planes and scaled row by row: the result
// has the output's size and the colours drawn.
TEST_F(AppChannelTest, ALargeHeicIsConvertedScaledWithItsColours)
{
    const QByteArray heic = makeHeic(4800, 64);
    ASSERT_GT(heic.size(), 100);
    const QVariant result = convertPath(writeFile(inputs.filePath(QStringLiteral("wide.heic")), heic));
    ASSERT_EQ(result.typeId(), QMetaType::QString);
    const QImage jpeg(result.toString());
    // 64 * 4096 / 4800 = 54.6, so the output is 4096 x 54.
    ASSERT_EQ(jpeg.size(), QSize(4800, 64).scaled(host::kMaxOutputSide, host::kMaxOutputSide, Qt::KeepAspectRatio));
    // Drawn: red = x * 4 (mod 256), green = y * 5, blue 128; area averaging keeps the middle row's.
    const QColor at = jpeg.pixelColor(10, 27);
    // Blue is drawn the same everywhere, so this checks the colour conversion apart from the
    // position.
    EXPECT_NEAR(at.blue(), 128, 24);
    // Row 27 of 54 corresponds to row 32 of 64 in the source, where green is 160. A picture
    // cropped instead of scaled would have 135 there, which the tolerance still admits; the size
    // check above is what tells them apart.
    EXPECT_NEAR(at.green(), 32 * 5, 30);
}

// A picture that decodes only at its full size and would pass the bound there is refused with a
// clear line in the log, and leaves no file.
TEST_F(AppChannelTest, AFortyNineMegapixelTiffFailsWithAClearError)
{
    // 49,000,000 pixels pass the area cap of 50,000,000, so the decoded size has to be what
    // refuses it. One bit a pixel keeps this test's own image near 6 MB, while four bytes a pixel
    // would be 196,000,000 bytes against a bound of 100,663,296.
    QImage tiff(7000, 7000, QImage::Format_Mono);
    tiff.fill(1);
    const QString source = inputs.filePath(QStringLiteral("scan.heic"));
    ASSERT_TRUE(tiff.save(source, "TIFF"));
    // Static because a message handler is a plain function pointer, so the lambda cannot capture a
    // local. It is cleared for the case that the test runs again in the same process.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        lines << text;
    });
    const QVariant result = convertPath(source);
    // Put back before the checks, so that later messages no longer land in `lines`.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(result.isNull());
    // Exactly one line may match: the refusal is reported, and not repeated.
    EXPECT_TRUE(lines.filter(QStringLiteral("TIFF picture of 7000 x 7000 not converted: it decodes only at full size")).size() == 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QDir(QDir(testkit::home()).filePath(QStringLiteral("file"))).entryList(QDir::Files).isEmpty());
}
