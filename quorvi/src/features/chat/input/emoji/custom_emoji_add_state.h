#pragma once

namespace quorvi {

// The progress of collecting a picture as custom emoji.
enum class CustomEmojiAddState { none, loading, success };

} // namespace quorvi
