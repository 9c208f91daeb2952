#pragma once

#include <QByteArray>
#include <libheif/heif.h>

namespace hosttest {

// A HEIC picture drawn here (red rises along x, green along y, blue 128), encoded with libheif's
// own encoder; `quick` codes it fast, at a lower quality (large pictures take long otherwise).
inline QByteArray makeHeic(int width = 64, int height = 48, bool quick = false)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    if (quick) {
        heif_encoder_set_lossy_quality(encoder, 30);
        heif_encoder_set_parameter(encoder, "preset", "ultrafast");
    }
    heif_image *image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *p = pixels + qsizetype(y) * stride + x * 3;
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 5);
            p[2] = 128;
        }
    }
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray data;
    heif_writer writer;
    writer.writer_api_version = 1;
    writer.write = [](heif_context *, const void *bytes, size_t size, void *userdata) {
        static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(bytes), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context, &writer, &data);
    heif_context_free(context);
    return data;
}

} // namespace hosttest
