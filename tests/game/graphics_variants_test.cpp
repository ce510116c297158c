// Graphics variant lists: which data files become looks, and their names.
#include "game/game.h"
#include "game/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> texts(const growable_array &list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; i++) {
        const char *t = ((const char *const *)list.data)[i];
        out.push_back(t ? t : "(null)");
    }
    return out;
}

struct variant_lists : ::testing::Test {
    growable_array paths{}, names{};
    void TearDown() override
    {
        growable_free(&paths);
        growable_free(&names);
    }
};

TEST_F(variant_lists, a_listing_gives_the_prefixed_pictures_by_their_file_part)
{
    char *listing[] = {
        (char *)"bikes/crf450v2013-red.png",
        (char *)"bikes/crf450v2013-red_norm.png",  // maps of a look are not looks
        (char *)"bikes/crf450v2013-red_spec.png",
        (char *)"crf450v2013-blue.png",
        (char *)"crf450v2013-x/plain.png",         // the prefix names a folder, not the file
        (char *)"bikes/crf450v2013-green.ppm",
        (char *)"bikes/crf450v2013.png",           // the bike's own look has no dash
        (char *)"bikes/xcrf450v2013-grey.png",
        (char *)"a/b/crf450v2013-two.parts.png",
        (char *)"crf450v2013-.png",
        nullptr,
    };
    list_graphics_variants_in(&paths, &names, "crf450v2013-", listing);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"default", "red", "blue", "two.parts", ""}));
    EXPECT_EQ(texts(paths), (std::vector<std::string>{"(null)", "@bikes/crf450v2013-red.png", "@crf450v2013-blue.png",
                                                      "@a/b/crf450v2013-two.parts.png", "@crf450v2013-.png"}));
    // The texts are interned: the same name is the same pointer.
    EXPECT_EQ(((const char *const *)names.data)[1], intern_string("red"));

    // Rebuilt for another prefix, the lists start again.
    list_graphics_variants_in(&paths, &names, "wheels-", listing);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"default"}));
    EXPECT_EQ(texts(paths), (std::vector<std::string>{"(null)"}));
}

TEST_F(variant_lists, nothing_matching_leaves_default_alone)
{
    char *listing[] = {(char *)"rider_body-a.png", nullptr};
    list_graphics_variants_in(&paths, &names, "rider_head-", listing);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"default"}));
    list_graphics_variants_in(&paths, &names, "rider_head-", nullptr);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"default"}));
    // A bike without a prefix has only its own look.
    list_graphics_variants_in(&paths, &names, nullptr, listing);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"default"}));
    // A ".png" that would overlap the prefix is no match.
    char *short_names[] = {(char *)"ab.png", nullptr};
    list_graphics_variants_in(&paths, &names, "ab.p", short_names);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"default"}));
}

TEST(bike_graphics, every_bike_option_has_its_prefix)
{
    reset_settings();
    const setting &bike = settings[setting_bike];
    ASSERT_EQ(bike.option_count, 45);
    const struct {
        int32_t option;
        const char *prefix;
    } cases[] = {
        {0, "450sxfv2013-"}, {1, "crf450v2013-"}, {2, "kx450f-"},  {8, "kx450f-"},     {18, "crf250v2010-"},
        {21, "yz250fv2010-"}, {35, "yz250f_se-"}, {36, "125sx-"},  {41, "cr125-"},     {44, "yz125-"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(bike_graphics_prefix(bike.options[c.option]), c.prefix) << c.option;
    for (int32_t i = 0; i < bike.option_count; i++)
        EXPECT_NE(bike_graphics_prefix(bike.options[i]), nullptr) << bike.options[i];
    EXPECT_EQ(bike_graphics_prefix("not a bike"), nullptr);
}

} // namespace
