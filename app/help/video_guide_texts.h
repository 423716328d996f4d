#pragma once
// The texts of the video guide, shared by the Help menu and both guides.
#include <QString>

namespace pelmio {

/// The product page with the operation videos. The host is a stand-in
/// until the product's real site is known.
inline const QString VIDEO_GUIDE_URL = QStringLiteral("https://pelmio.example/products/pelmio/?ref=app-pelmio");
inline const QString VIDEO_GUIDE_LABEL = QStringLiteral("🎬 操作解説動画を見る");
inline const QString VIDEO_GUIDE_TIP =
    QStringLiteral("ブラウザで当社サイトの Pelmio 製品ページを開き、操作解説動画をご案内します。\n"
                   "押したときだけブラウザが開きます（図面などのデータは送信しません）。");

} // namespace pelmio
