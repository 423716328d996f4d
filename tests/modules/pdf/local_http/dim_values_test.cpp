#include "modules/pdf/local_http/local_http.h"

#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "modules/state/image_attach/codec_library.h"
#include "tests/fake_http_server.h"

namespace pelmio::local_http {
namespace dim_values_test {

using nlohmann::json;
using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

/// A server that answers the crops in turn and keeps the size of each picture it was sent.
class CropServer {
public:
    explicit CropServer(std::vector<std::string> replies)
        : _replies(std::move(replies)), _server([this](const FakeRequest& request) {
              const json body = json::parse(request.body);
              const std::string b64 = body["messages"][0]["images"][0];
              const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(b64));
              const cv::Mat picture =
                  decode_image(std::vector<std::uint8_t>(png.begin(), png.end()), cv::IMREAD_UNCHANGED);
              std::lock_guard<std::mutex> lock(_mutex);
              _sizes.emplace_back(picture.cols, picture.rows);
              _prompts.push_back(body["messages"][0]["content"]);
              const std::string raw = _replies.at(std::min(_sizes.size() - 1, _replies.size() - 1));
              return FakeReply{raw};
          }) {}
    std::string url() const { return _server.base_url(); }
    std::vector<std::pair<int, int>> sizes() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _sizes;
    }
    std::vector<std::string> prompts() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _prompts;
    }

private:
    std::vector<std::string> _replies;
    std::mutex _mutex;
    std::vector<std::pair<int, int>> _sizes;
    std::vector<std::string> _prompts;
    FakeHttpServer _server;
};

std::string answer(const std::string& content) {
    return test::http_reply(200, json{{"message", {{"content", content}}}}.dump());
}

const cv::Mat PAGE(1000, 1400, CV_8UC1, cv::Scalar(255));

TEST(VlmReadDimValues, KeepsThreeToFiveDigitsFrom100To50000) {
    struct Case { const char* reply; std::optional<double> value; };
    const std::vector<Case> cases = {{"9,500", 9500}, {"1.820", 1820}, {" 3640mm", 3640}, {"100", 100},
                                     {"50000", 50000}, {"12", std::nullopt}, {"123456", std::nullopt},
                                     {"60000", std::nullopt}, {"099", std::nullopt}, {"?", std::nullopt},
                                     {"", std::nullopt}};
    std::vector<std::string> replies;
    std::vector<LabelBox> boxes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        replies.push_back(answer(cases[i].reply));
        boxes.push_back({100 + static_cast<int>(i) * 100, 400, 60, 50});
    }
    CropServer server(replies);
    const DimValues read = vlm_read_dim_values(PAGE, boxes, 300, "eye", 20, {}, server.url());
    EXPECT_EQ(read.sent, static_cast<int>(cases.size()));
    EXPECT_FALSE(read.cancelled);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto found = read.values.find(boxes[i]);
        EXPECT_EQ(found == read.values.end() ? std::nullopt : std::optional<double>(found->second), cases[i].value)
            << cases[i].reply;
    }
    EXPECT_EQ(server.prompts().at(0), VLM_PROMPT);
}

TEST(VlmReadDimValues, PadsClipsAndEnlargesEachCrop) {
    struct Case { const char* what; LabelBox box; double dpi; std::optional<std::pair<int, int>> size; };
    for (const Case& c : {
             // pad 41 left and right, 76 (76.5 to the even integer) above and below; no enlarging at 51 px
             Case{"large", {300, 300, 60, 51}, 300, std::pair{60 + 82, 51 + 152}},
             // pad 13 and 24, then three times larger (48 / 16)
             Case{"small", {500, 500, 40, 16}, 300, std::pair{(40 + 26) * 3, (16 + 48) * 3}},
             // clipped at the top left corner: 13 + 40 + 13 wide from x 0 is 40 + 13 + 3 wide
             Case{"clipped", {3, 0, 40, 16}, 300, std::pair{(3 + 40 + 13) * 3, (16 + 24) * 3}},
             // at 600 dpi a label must be 16 px high; below that it is skipped uncounted
             Case{"tiny at 600 dpi", {500, 500, 30, 16}, 600, std::pair{(30 + 26) * 3, (16 + 48) * 3}},
             Case{"7 px at 300 dpi", {500, 500, 30, 7}, 300, std::nullopt},
             Case{"15 px at 600 dpi", {500, 500, 30, 15}, 600, std::nullopt},
             Case{"off the page", {1500, 500, 30, 20}, 300, std::nullopt},
         }) {
        CropServer server({answer("1000")});
        const DimValues read = vlm_read_dim_values(PAGE, {c.box}, c.dpi, "eye", 6, {}, server.url());
        const std::vector<std::pair<int, int>> sizes = server.sizes();
        if (!c.size) {
            EXPECT_TRUE(sizes.empty()) << c.what;
            EXPECT_EQ(read.sent, 0) << c.what;
            continue;
        }
        ASSERT_EQ(sizes.size(), 1u) << c.what;
        EXPECT_EQ(sizes[0], *c.size) << c.what;
        EXPECT_EQ(read.values.at(c.box), 1000) << c.what;
    }
}

TEST(VlmReadDimValues, StopsAtMostCropsFailuresLoadErrorsOrCancel) {
    const std::string fail = test::http_reply(503, "{}");
    const std::string load = test::http_reply(500, "{\"error\":\"Error loading model x\"}");
    std::vector<LabelBox> boxes;
    for (int i = 0; i < 8; ++i) boxes.push_back({100 + 150 * i, 200, 60, i == 1 ? 7 : 30});
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        int most;
        int cancel_at;  ///< the progress callback's `done` that asks to stop, or -1
        int sent;
        std::size_t values;
    };
    for (const Case& c : {
             Case{"most crops, the low box not counted", {answer("500")}, 3, -1, 3, 3},
             Case{"three failures in a row", {fail, answer("500"), fail, fail, fail, answer("500")}, 8, -1, 5, 1},
             Case{"an empty answer resets the count", {fail, fail, answer(""), fail, fail, answer("700")}, 8, -1, 7, 2},
             Case{"load error", {answer("300"), load, answer("400")}, 8, -1, 2, 1},
             Case{"cancelled", {answer("300")}, 8, 2, 2, 2},
         }) {
        CropServer server(c.replies);
        std::vector<std::pair<int, int>> asked;
        const CropProgress progress = [&](int done, int total) {
            asked.emplace_back(done, total);
            return done == c.cancel_at;
        };
        const std::string model = std::string("stop-eye-") + c.what;
        const DimValues read = vlm_read_dim_values(PAGE, boxes, 300, model, c.most, progress, server.url());
        EXPECT_EQ(read.sent, c.sent) << c.what;
        EXPECT_EQ(read.values.size(), c.values) << c.what;
        EXPECT_EQ(read.cancelled, c.cancel_at >= 0) << c.what;
        EXPECT_EQ(static_cast<int>(server.sizes().size()), c.sent) << c.what;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), std::pair(0, c.most)) << c.what;
    }
    EXPECT_TRUE(vlm_is_unloadable("stop-eye-load error"));
}

} // namespace dim_values_test
} // namespace pelmio::local_http
