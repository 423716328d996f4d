/*
 * Runs the PDF cleaner on scanned sheets made in memory and judges the files it writes by opening
 * and rendering them again. Small helpers draw a sheet, pack three of them into a PDF and turn a
 * page back into a picture, so the tests can compare page sizes, single pixels or whole pages. The
 * failure tests aim at an output that already exists and check that its bytes survive. The last
 * test takes real PDFs through several presets on two threads and compares page counts and sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/io/files/file_steps.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

using namespace pelmio;
using namespace pelmio::pdf_image_cleaner;

namespace {

/// A small scanned sheet: a frame and rooms, yellowed and noisy, turned
/// `degrees` clockwise.
cv::Mat small_sheet(double degrees, int seed) {
    // At 100 dpi these 600 × 420 pixels are 432 × 302.4 points, the sizes the tests expect. The
    // upright walls stand at x = 140, 250, 360 and 470 and one level wall at y = 200; the pixel
    // checks rely on these places.
    cv::Mat img(420, 600, CV_8UC1, cv::Scalar(255));
    cv::rectangle(img, {30, 30}, {570, 390}, cv::Scalar(0), 3);
    for (int i = 1; i <= 4; ++i) cv::line(img, {30 + i * 110, 30}, {30 + i * 110, 390}, cv::Scalar(0), 2);
    cv::line(img, {30, 200}, {570, 200}, cv::Scalar(0), 2);
    cv::putText(img, "A" + std::to_string(seed), {60, 120}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0), 2);
    // The order matters: the sheet is turned first and the noise comes last, so the turning does
    // not smooth the noise away. The seed gives each page its own label and noise, so mixed-up
    // pages would show.
    return test::with_noise(test::yellowed(test::turned_clockwise(img, degrees), 18), 6.0,
                            static_cast<std::uint64_t>(seed));
}

std::string write_bytes(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // The stream closes at the end of the statement, so the file is complete when its path is
    // returned.
    std::ofstream(path_from_utf8(path), std::ios::binary) << bytes;
    return path;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The three-page sheet PDF at 100 dpi: 432 × 302.4 points a page, the
/// second page turned 2°.
std::string three_pages(const QTemporaryDir& dir) {
    return write_bytes(dir, "three.pdf",
                       test::image_only_pdf({small_sheet(0.0, 1), small_sheet(2.0, 2), small_sheet(0.0, 3)}, 100));
}

cv::Mat rendered(const std::string& pdf, int page, double dpi) {
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf);
    const pdf_backend::Pixmap pix = doc.load_page(page).get_pixmap(std::nullopt, false, dpi);
    // The Mat just borrows the pixmap's memory, which ends with this function, so the clone is
    // what makes the returned picture valid. The cast is needed because Mat takes no const
    // pointer; the pixels are not changed. The stride is passed because rows may be padded.
    return cv::Mat(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                   static_cast<std::size_t>(pix.stride))
        .clone();
}

bool identical_pictures(const cv::Mat& a, const cv::Mat& b) {
    // absdiff raises an error on pictures of different size or type, so these are compared first
    // and count as a difference.
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // countNonZero accepts one channel only, so the three colour channels are laid out as one
    // before counting.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

} // namespace

TEST(CleanPdf, CleansEveryPageOrOneAndKeepsThePageSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string input = three_pages(dir);
    const std::string all = dir.filePath("out/all.pdf").toStdString();
    const CleanPdfResult r = PdfImageCleaner::clean_pdf_to_pdf(input, all, CleaningPreset::STANDARD, 100);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.pages, 3);
    EXPECT_GT(r.elapsed_sec, 0.0);
    ASSERT_TRUE(r.detected_angles);
    ASSERT_EQ(r.detected_angles->size(), 3u);
    // The size of the angle is checked, not its sign, with half a degree of room for the
    // detection.
    EXPECT_NEAR(std::abs((*r.detected_angles)[1]), 2.0, 0.5);  // the turned sheet was seen
    {
        pdf_backend::PdfDocument out = pdf_backend::open(all);  // the missing folder was made
        ASSERT_EQ(out.page_count(), 3);
        // unstraightened pages keep their size; the straightened one grows
        EXPECT_NEAR(out.load_page(0).rect().width(), 432.0, 1.0);
        EXPECT_NEAR(out.load_page(0).rect().height(), 302.4, 1.0);
        // Holding the whole 600 × 420 sheet turned by 2° takes about 600 × cos 2° + 420 × sin 2° =
        // 614 pixels, or 442 points. The limit of 433 is thus clear of both the old width and its
        // tolerance.
        EXPECT_GT(out.load_page(1).rect().width(), 433.0);
    }
    // cleaned: the yellow paper is white, the walls stay ink
    const cv::Mat first = rendered(all, 0, 100);
    // at() takes the row first. Row 300, column 100 is blank paper in the lower left room; row
    // 200, column 300 lies on the level wall between two upright ones.
    EXPECT_EQ(first.at<cv::Vec3b>(300, 100), cv::Vec3b(255, 255, 255));
    EXPECT_LT(first.at<cv::Vec3b>(200, 300)[0], 60);

    const std::string one = dir.filePath("one.pdf").toStdString();
    // The page number counts from 0, so 1 is the turned sheet. Its angle must equal the one from
    // the full run, which shows that a page is treated the same alone as among others.
    const CleanPdfResult single = PdfImageCleaner::clean_pdf_to_pdf(input, one, CleaningPreset::STANDARD, 100, 1);
    ASSERT_TRUE(single.success);
    EXPECT_EQ(single.pages, 1);
    ASSERT_EQ(single.detected_angles->size(), 1u);
    EXPECT_NEAR(single.detected_angles->front(), (*r.detected_angles)[1], 1e-9);
    EXPECT_EQ(pdf_backend::open(one).page_count(), 1);

    // This run writes over the one-page file from before, so three pages at the end also prove
    // that an existing output is replaced. Without straightening the angles are still listed, one
    // 0.0 for each page, and the turned page keeps its width.
    const CleanPdfResult level = PdfImageCleaner::clean_pdf_to_pdf(input, one, CleaningPreset::STANDARD, 100,
                                                                   std::nullopt, false);
    ASSERT_TRUE(level.success);
    EXPECT_EQ(*level.detected_angles, std::vector<double>(3, 0.0));
    pdf_backend::PdfDocument flat = pdf_backend::open(one);
    ASSERT_EQ(flat.page_count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(flat.load_page(i).rect().width(), 432.0, 1.0);
}

TEST(CleanPdf, TheRestorationPresetWithoutAModelWritesTheRecoveringPages) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string input = three_pages(dir);
    const std::string restored = dir.filePath("restored.pdf").toStdString();
    const std::string recovered = dir.filePath("recovered.pdf").toStdString();
    // Just the restoring run is captured; the second run is there to give the pages to compare
    // with.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(PdfImageCleaner::clean_pdf_to_pdf(input, restored, CleaningPreset::DL_RESTORE, 100).success);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(PdfImageCleaner::clean_pdf_to_pdf(input, recovered, CleaningPreset::PRESERVE_LINES_RECOVER, 100).success);
    // at most one notice for three pages (another test may have told it already)
    std::size_t notices = 0;
    // Each search starts one character after the last hit, so every notice is counted once and the
    // loop ends when none is left.
    for (std::size_t at = log.find("[Pelmio] DL_RESTORE:"); at != std::string::npos;
         at = log.find("[Pelmio] DL_RESTORE:", at + 1))
        ++notices;
    EXPECT_LE(notices, 1u);
    // The rendered pages are compared, not the files, so the two PDFs may differ in bytes as long
    // as they look the same.
    for (int page = 0; page < 3; ++page)
        EXPECT_TRUE(identical_pictures(rendered(restored, page, 100), rendered(recovered, page, 100))) << page;
}

TEST(CleanPdf, OpenAndWriteFailuresComeBackInTheResult) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string input = three_pages(dir);
    // A good PDF stands at the output path of the failing runs. Unchanged bytes afterwards show
    // that a failure does not touch what was there.
    const std::string older = dir.filePath("older.pdf").toStdString();
    const std::string older_bytes = test::image_only_pdf(small_sheet(0.0, 9), 100);
    std::ofstream(path_from_utf8(older), std::ios::binary) << older_bytes;

    // a document that asks for a password it was not given
    test::PdfBuilder small;
    small.add_page("", "/MediaBox [0 0 72 72]");
    std::string locked = small.bytes();
    const std::string root = "/Root 1 0 R >>";
    // The replaced text ends the trailer, so the encryption entry is added without moving the
    // objects. The two strings are 64 hex digits, the 32 bytes this kind of encryption calls for.
    // If the builder wrote its trailer differently, replace() would throw instead of leaving an
    // unlocked file.
    locked.replace(locked.find(root), root.size(),
                   "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 /R 2 /P -44 /O <" + std::string(64, 'a') +
                       "> /U <" + std::string(64, 'b') + "> >> /ID [<0123456789abcdef0123456789abcdef>"
                       "<0123456789abcdef0123456789abcdef>] >>");
    // a text file named .pdf, a locked file and a file that is not there
    for (const std::string& bad : {write_bytes(dir, "notes.pdf", "これは PDF ではありません\n"),
                                   write_bytes(dir, "locked.pdf", locked), dir.filePath("missing.pdf").toStdString()}) {
        // Failing to open ends the run before any page is cleaned, so the angles are absent, not
        // an empty list, and the time stays 0.
        const CleanPdfResult r = PdfImageCleaner::clean_pdf_to_pdf(bad, older);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.pages, 0);
        EXPECT_EQ(r.elapsed_sec, 0.0);
        EXPECT_FALSE(r.detected_angles);
        // rfind with position 0 can match only at the start, so this checks the prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(r.error.value_or("").rfind("PDF open 失敗: ", 0), 0u) << r.error.value_or("");
    }
    // a PDF without pages has nothing to write; the older output stays whole
    test::PdfBuilder empty;
    // An empty document opens well and fails at saving, hence the other prefix.
    const CleanPdfResult none = PdfImageCleaner::clean_pdf_to_pdf(write_bytes(dir, "empty.pdf", empty.bytes()), older);
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.pages, 0);
    EXPECT_EQ(none.error.value_or("").rfind("PDF save 失敗: ", 0), 0u) << none.error.value_or("");
    EXPECT_EQ(read_bytes(older), older_bytes);
    // a folder that cannot be made (a file stands in its place)
    write_bytes(dir, "blocked", "x");
    // The pages are cleaned before the save fails, so the three angles are there, while pages
    // counts what was written and stays 0.
    const CleanPdfResult blocked =
        PdfImageCleaner::clean_pdf_to_pdf(input, dir.filePath("blocked/out.pdf").toStdString(), CleaningPreset::STANDARD, 72);
    EXPECT_FALSE(blocked.success);
    EXPECT_EQ(blocked.pages, 0);
    ASSERT_TRUE(blocked.detected_angles);
    EXPECT_EQ(blocked.detected_angles->size(), 3u);
    EXPECT_EQ(blocked.error.value_or("").rfind("PDF save 失敗: ", 0), 0u);
    // nothing but the outputs asked for was left in the folder
    std::vector<std::string> names;
    // Listing the folder would reveal a temporary file left by a failed run. The iterator gives no
    // fixed order, so the names are sorted before comparing.
    for (const auto& e : std::filesystem::directory_iterator(path_from_utf8(dir.path().toStdString())))
        names.push_back(utf8_from_path(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked", "empty.pdf", "locked.pdf", "notes.pdf", "older.pdf", "three.pdf"}));
    // a page that cannot be rendered is an error the caller reports
    EXPECT_ANY_THROW(PdfImageCleaner::clean_pdf_to_pdf(input, older, CleaningPreset::STANDARD, 100, 7));
    EXPECT_EQ(read_bytes(older), older_bytes);
}

TEST(CleanPdf, ExportsOnePictureAsAOnePagePdf) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const PdfImageCleaner cleaner;
    const std::string out = dir.filePath("sub/pic.pdf").toStdString();
    EXPECT_TRUE(cleaner.export_pdf(small_sheet(0.0, 4), out));
    pdf_backend::PdfDocument doc = pdf_backend::open(out);
    ASSERT_EQ(doc.page_count(), 1);
    // The picture is placed at 150 dpi when none is given: 600 pixels are 4 inches, or 288 points.
    EXPECT_NEAR(doc.load_page(0).rect().width(), 600 * 72.0 / 150, 0.5);
    write_bytes(dir, "file", "x");
    testing::internal::CaptureStdout();
    // Both kinds of failure, a folder that cannot be made and an empty picture, return false
    // without throwing. The reason goes to standard output.
    EXPECT_FALSE(cleaner.export_pdf(small_sheet(0.0, 4), dir.filePath("file/pic.pdf").toStdString()));
    EXPECT_FALSE(cleaner.export_pdf(cv::Mat(), dir.filePath("empty.pdf").toStdString()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[export_pdf failed] "), std::string::npos);
}

TEST(CleanPdf, EveryCorpusPdfWithTheDialogsPresets) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CleaningPreset presets[] = {CleaningPreset::PRESERVE_LINES_RECOVER, CleaningPreset::STANDARD,
                                      CleaningPreset::PRESERVE_LINES, CleaningPreset::STRONG};
    struct Job {
        std::string input;
        CleaningPreset preset;
        std::optional<int> page;
        std::string output;
        CleanPdfResult result;
    };
    // The list is finished before the threads start. Growing it later could move the elements
    // while a worker writes its result into one.
    std::vector<Job> jobs;
    for (const std::filesystem::path& pdf : test::corpus_files("pdf", ".pdf"))
        for (CleaningPreset preset : presets)
            for (std::optional<int> page : {std::optional<int>(), std::optional<int>(0)}) {
                // the first page alone once a file: its other presets clean all pages
                if (page && preset != CleaningPreset::PRESERVE_LINES_RECOVER) continue;
                // The output is named after the job's place in the list, so no two jobs write to
                // the same file.
                jobs.push_back({utf8_from_path(pdf), preset, page,
                                dir.filePath(QString::number(jobs.size()) + ".pdf").toStdString(), {}});
            }
    ASSERT_FALSE(jobs.empty());
    // two at a time, each with its own cleaner, as two cores take them
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++)
            jobs[i].result = PdfImageCleaner::clean_pdf_to_pdf(jobs[i].input, jobs[i].output, jobs[i].preset, 200,
                                                               jobs[i].page, false);
    };
    std::thread helper(work);
    work();
    // The results may be read only after the join, when the helper has written its last one.
    helper.join();
    for (const Job& job : jobs) {
        const std::string what = job.input + " " + std::string(preset_name(job.preset));
        ASSERT_TRUE(job.result.success) << what << ": " << job.result.error.value_or("");
        pdf_backend::PdfDocument in = pdf_backend::open(job.input);
        pdf_backend::PdfDocument out = pdf_backend::open(job.output);
        ASSERT_EQ(out.page_count(), job.page ? 1 : in.page_count()) << what;
        ASSERT_EQ(job.result.pages, out.page_count()) << what;
        for (int i = 0; i < out.page_count(); ++i) {
            // For a job with one page the output's page 0 is compared with the page asked for;
            // otherwise the page numbers match. One point of tolerance leaves room for rounding to
            // whole pixels, as a pixel at 200 dpi is 0.36 points.
            const pdf_backend::Rect a = in.load_page(job.page.value_or(i)).rect();
            const pdf_backend::Rect b = out.load_page(i).rect();
            EXPECT_NEAR(a.width(), b.width(), 1.0) << what;
            EXPECT_NEAR(a.height(), b.height(), 1.0) << what;
        }
    }
}
