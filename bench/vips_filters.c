/* The four filters' formulas as one libvips program: the fastest way a user of libvips would
   get the same pixels, one process, libvips's own threads and pipelining. The benchmark's
   baseline (bench/end_to_end.sh builds it natively against Debian's libvips).
   Usage: vips_filters Swapeye|Lumafold|Checkerveil|Rowveil IN OUT
   OUT is written as PNG (deflate level 6, as velloway-host) or JPEG (quality 92, no chroma
   subsampling, as velloway-host), by its extension; libvips's own save options may follow in
   brackets: OUT.png[filter=all] filters each row the best of five ways, as velloway-host does,
   for files of comparable size (libvips's default leaves the rows unfiltered). The veils paint
   white. */
#include <stdio.h>
#include <string.h>

#include <vips/vips.h>

/* Each step's image is kept in `keep` and released with it. */
static VipsImage** steps(VipsObject* keep, int n) { return (VipsImage**)vips_object_local_array(keep, n); }

static int swapeye(VipsObject* keep, VipsImage* in, VipsImage** out) {
    /* red := floor((green + blue) / 2), green := blue := red */
    VipsImage** t = steps(keep, 3);
    double m[9] = {0, 0.5, 0.5, 1, 0, 0, 1, 0, 0};
    t[0] = vips_image_new_matrix_from_array(3, 3, m, 9);
    return vips_recomb(in, &t[1], t[0], NULL) || vips_floor(t[1], &t[2], NULL) ||
           vips_cast_uchar(t[2], out, NULL);
}

static int lumafold(VipsObject* keep, VipsImage* in, VipsImage** out) {
    /* Y := (77 R + 150 G + 28 B) >> 8; F := 2Y below 128, 510 - 2Y from there; each channel
       becomes F + 2 (channel - Y), clamped. The weights over 256 are exact in float. */
    VipsImage** t = steps(keep, 10);
    double m[3] = {77.0 / 256, 150.0 / 256, 28.0 / 256};
    double two = 2, zero = 0, minusTwo = -2, top = 510;
    t[0] = vips_image_new_matrix_from_array(3, 1, m, 3);
    return vips_recomb(in, &t[1], t[0], NULL) || vips_floor(t[1], &t[2], NULL) ||
           vips_less_const1(t[2], &t[3], 128, NULL) || vips_linear(t[2], &t[4], &two, &zero, 1, NULL) ||
           vips_linear(t[2], &t[5], &minusTwo, &top, 1, NULL) ||
           vips_ifthenelse(t[3], t[4], t[5], &t[6], NULL) || vips_subtract(t[6], t[4], &t[7], NULL) ||
           vips_linear(in, &t[8], &two, &zero, 1, NULL) || vips_add(t[8], t[7], &t[9], NULL) ||
           vips_cast_uchar(t[9], out, NULL);
}

static int veil(VipsObject* keep, VipsImage* in, int checker, VipsImage** out) {
    /* White where the veil paints: every pixel whose x + y is odd, or every odd row. */
    VipsImage** t = steps(keep, 6);
    double white[3] = {255, 255, 255};
    if (vips_xyz(&t[0], in->Xsize, in->Ysize, NULL) || vips_extract_band(t[0], &t[1], 1, NULL) ||
        vips_extract_band(t[0], &t[2], 0, NULL))
        return -1;
    if (checker ? vips_add(t[1], t[2], &t[3], NULL) : vips_copy(t[1], &t[3], NULL)) return -1;
    t[5] = vips_image_new_from_image(in, white, in->Bands);
    return vips_remainder_const1(t[3], &t[4], 2, NULL) || vips_ifthenelse(t[4], t[5], in, out, NULL);
}

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
    if (argc != 4) {
        fprintf(stderr, "usage: vips_filters Swapeye|Lumafold|Checkerveil|Rowveil IN OUT\n");
        return 2;
    }
    VipsObject* keep = VIPS_OBJECT(vips_image_new());
    VipsImage* in = vips_image_new_from_file(argv[2], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    VipsImage* out = NULL;
    if (!in) vips_error_exit(NULL);
    int failed;
    if (strcmp(argv[1], "Swapeye") == 0)
        failed = swapeye(keep, in, &out);
    else if (strcmp(argv[1], "Lumafold") == 0)
        failed = lumafold(keep, in, &out);
    else if (strcmp(argv[1], "Checkerveil") == 0 || strcmp(argv[1], "Rowveil") == 0)
        failed = veil(keep, in, argv[1][0] == 'C', &out);
    else {
        fprintf(stderr, "vips_filters: unknown filter %s\n", argv[1]);
        return 2;
    }
    if (failed) vips_error_exit(NULL);
    const char* dot = strrchr(argv[3], '.');
    if (dot && (strncmp(dot, ".jpg", 4) == 0 || strncmp(dot, ".jpeg", 5) == 0))
        failed = vips_jpegsave(out, argv[3], "Q", 92, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, NULL);
    else
        failed = vips_image_write_to_file(out, argv[3], "compression", 6, NULL);
    if (failed) vips_error_exit(NULL);
    g_object_unref(out);
    g_object_unref(in);
    g_object_unref(keep);
    vips_shutdown();
    return 0;
}
