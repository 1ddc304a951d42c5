// Item definitions: the keywords and their conversions, the reader's handling of bad
// lines, the table that never moves its definitions, the lookups and names, and the
// start-up's reading of the scrambled demo file from the game archive.
#include "world/objclass_ground.h"
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/scramble.h"
#include "core/text.h"
#include "tests/world/world_fixture.h"
#include "units/organic.h"

namespace {

using Get = std::function<i64(const ItemDef&)>;

// One row of the table: the lines are loaded as the only definition, then get picks the field to
// compare. The i64 result lets signed figures, flag words and scaled floats share one comparison.
struct KeywordCase {
    const char* lines;  // inside one block
    Get get;
    i64 want;
};

// The figures of the keyword table, each case a block of its own.
TEST_F(WorldTest, KeywordsConvertTheirValues) {
    // Ids lose 100000, so 105300 becomes 5300 and anything below that base becomes -1. Times are
    // in ticks, 62 to a second: 2 seconds give 124, and 0.5 gives 31. Fixed-point fields carry 16
    // fraction bits, so 1.5 becomes 98304 and 1e30 stops at the largest i32. An open_rate of 2
    // gives 65536 / (2 x 62), cut down to 528. Out-of-range input differs by field: a door count
    // is held to 0..30, while hp keeps its low 16 bits (70000 becomes 4464) and unit_type its low
    // 8 (300 becomes 44).
    const KeywordCase cases[] = {
        {"id 105300", [](const ItemDef& d) { return d.typeId; }, 5300},
        {"id 99999", [](const ItemDef& d) { return d.typeId; }, -1},
        {"husk_swap_at 25", [](const ItemDef& d) { return static_cast<i64>(d.huskSwapAt * 100 + 0.5f); }, 25},
        {"husk_swap_at_sec 2\nhusk_swap_at 25", [](const ItemDef& d) { return static_cast<i64>(d.huskSwapAt); }, 1550},
        {"husk_swap_at_sec 2", [](const ItemDef& d) { return static_cast<i64>(d.huskSwapTime); }, 124},
        {"husk_swap_at_sec 0", [](const ItemDef& d) { return static_cast<i64>(d.huskSwapTime * 10); }, 10},
        {"turn_rate 90", [](const ItemDef& d) { return d.cls.vehicle.turnRate; }, 256},
        {"turn_rate -90", [](const ItemDef& d) { return d.cls.vehicle.turnRate; }, -256},
        {"max_angle 90", [](const ItemDef& d) { return d.cls.door.maxAngle; }, 1073741823},
        {"open_rate 2", [](const ItemDef& d) { return d.cls.door.openRate; }, 528},
        {"open_rate 0", [](const ItemDef& d) { return d.cls.door.openRate; }, 0x7FFFFFFF},
        {"door_type 0 1 1", [](const ItemDef& d) { return d.cls.door.typeBits; }, 12},
        {"door_type 1\ndoor_type 0 1", [](const ItemDef& d) { return d.cls.door.typeBits; }, 4},
        {"door_dir 1", [](const ItemDef& d) { return d.cls.door.dirBits; }, 2},
        {"num_doors 45", [](const ItemDef& d) { return d.cls.door.count; }, 30},
        {"num_doors 45", [](const ItemDef& d) { return d.attrib & ATTR_DOOR; }, ATTR_DOOR},
        {"num_doors -3", [](const ItemDef& d) { return d.cls.door.count; }, 0},
        {"attrib: Door", [](const ItemDef& d) { return d.cls.door.count; }, 1},
        {"num_doors 4\nattrib: door", [](const ItemDef& d) { return d.cls.door.count; }, 4},
        {"attrib: GOOD s&d Missile nonsense", [](const ItemDef& d) { return d.attrib; },
         ATTR_GOOD | ATTR_SND | ATTR_MISSILE},
        {"default_aip", [](const ItemDef& d) { return d.attrib; }, ATTR_AIDATA},
        {"powerup_respawn back", [](const ItemDef& d) { return d.attrib; }, ATTR_POWERUP},
        {"acceleration 3", [](const ItemDef& d) { return d.cls.vehicle.acceleration; }, 3072},
        // Class words of different classes overwrite each other.
        {"acceleration 3\nphrase_set 7", [](const ItemDef& d) { return d.cls.vehicle.acceleration; }, 7},
        {"axle_dist 2.5", [](const ItemDef& d) { return d.cls.vehicle.axleDist; }, 163840},
        {"scale 1.5", [](const ItemDef& d) { return d.scale; }, 98304},
        {"scale 1e30", [](const ItemDef& d) { return d.scale; }, 0x7FFFFFFF},
        {"scale -0.25", [](const ItemDef& d) { return d.scale; }, -16384},
        {"scale .5x", [](const ItemDef& d) { return d.scale; }, 32768},
        {"scale 1.5e1", [](const ItemDef& d) { return d.scale; }, 983040},
        {"scale 25E-1", [](const ItemDef& d) { return d.scale; }, 163840},
        {"scale e5", [](const ItemDef& d) { return d.scale; }, 0},
        {"destroy_timing 2 1 0.5", [](const ItemDef& d) { return d.destroyTiming[0]; }, 124},
        {"destroy_timing 2 1 0.5", [](const ItemDef& d) { return d.destroyTiming[2]; }, 31},
        {"armor 4", [](const ItemDef& d) { return d.armour * 100 + d.armour2; }, 400},
        {"armor 4 2", [](const ItemDef& d) { return d.armour * 100 + d.armour2; }, 402},
        {"hp 70000", [](const ItemDef& d) { return d.hp; }, 70000 & 0xFFFF},
        {"hp lots", [](const ItemDef& d) { return d.hp; }, 0},
        {"hp 12abc", [](const ItemDef& d) { return d.hp; }, 12},
        {"type building", [](const ItemDef& d) { return d.kind; }, ITEM_BUILDING},
        {"type FOLIAGE", [](const ItemDef& d) { return d.kind; }, ITEM_DECORATION},
        {"type person\ntype dragon", [](const ItemDef& d) { return d.kind; }, ITEM_PERSON},
        {"foliagedebris pinedeb", [](const ItemDef& d) { return d.foliageDebris; }, 5},
        {"foliagedebris pinedeb\nfoliagedebris twigs", [](const ItemDef& d) { return d.foliageDebris; }, 5},
        {"ups_fx 4 Effect_Flame 25", [](const ItemDef& d) { return static_cast<i64>(d.effectPoints[4].threshold * 100 + 0.5f); }, 25},
        {"unit_type 300", [](const ItemDef& d) { return d.unitType; }, 300 & 0xFF},
        {"radarsig 40\nheatsig 60", [](const ItemDef& d) { return d.radarSig * 1000 + d.heatSig; }, 40060},
        {"random_size\nhp 3", [](const ItemDef& d) { return d.hp; }, 3},
    };
    for (const KeywordCase& c : cases) {
        // Loading appends to the table, so without this the second case would find two definitions
        // and itemdef_Get(0) would still be the first case's.
        itemdef_FreeTable();
        ASSERT_EQ(loadItems(std::string("begin x\n") + c.lines + "\nend\n"), 0);
        // The count is asserted before the lookup below, because itemdef_Get gives null for an
        // index outside the table and the getter would dereference it.
        ASSERT_EQ(itemdef_Count(), 1u) << c.lines;
        EXPECT_EQ(c.get(*itemdef_Get(0)), c.want) << c.lines;
    }
    // Unusable values are dropped without a message: neither "type dragon" nor the attribute
    // "nonsense" reaches the log, unlike an unknown keyword.
    EXPECT_EQ(errorLog(), "");
}

TEST_F(WorldTest, NamesAreCutToTheirFields) {
    // Forty characters overrun each field this string is written to, so every check below sees a
    // cut and not a name that happened to fit.
    const std::string forty(40, 'n');
    const std::string text = "begin " + forty + "\n"
                             " graphic abcdefghijklmnopqrstu\n"
                             " ai_function toolongtag\n"
                             " render_function abcdef\n"
                             " particlefx " + forty + " " + forty + "\n"
                             " sounddeath " + forty + "\n"
                             " powerup_pickup " + forty + "\n"
                             "end\n";
    ASSERT_EQ(loadItems(text), 0);
    const ItemDef& d = *itemdef_Get(0);
    EXPECT_EQ(std::string(d.name), forty.substr(0, 30));
    EXPECT_STREQ(d.graphicName, "abcdefghijklmno");
    EXPECT_STREQ(d.aiTag, "toolong");
    // The tag is read with an explicit length of four, so the check does not depend on a
    // terminating zero behind it.
    EXPECT_EQ(std::string(d.renderTag, 4), "abcd");
    EXPECT_EQ(std::string(d.particleFx), forty.substr(0, 31));
    // The two names on the particlefx line go to fields of different size: the first keeps 31
    // characters, the second 15.
    EXPECT_EQ(std::string(d.particleFx2), forty.substr(0, 15));
    EXPECT_EQ(std::string(d.deathSound), forty.substr(0, 32));
    EXPECT_EQ(std::string(d.cls.powerup.pickup), forty.substr(0, 15));
}

// An unknown keyword costs only its own line: it is logged, and the keywords after it
// and the definitions after it are read.
TEST_F(WorldTest, AnUnknownKeywordIsLoggedAndSkipped) {
    // The unknown keyword stands between two good ones, so a reader that gave up on the block
    // would lose mana, and one that lost its place would miss the second block.
    ASSERT_EQ(loadItems("begin first\n hp 5\n wingspan 12\n mana 9\nend\n"
                        "begin second\n id 104000\nend\n"),
              0);
    ASSERT_EQ(itemdef_Count(), 2u);
    EXPECT_EQ(itemdef_Get(0)->hp, 5);
    EXPECT_EQ(itemdef_Get(0)->mana, 9);
    EXPECT_EQ(itemdef_Get(1)->typeId, 4000);
    EXPECT_TRUE(logged("items.def(3): wingspan - ")) << errorLog();
}

TEST_F(WorldTest, AnEffectPointOutsideTheFiveIsRefused) {
    // Index 5 is the first past the end and -1 the last before the start, so both edges of the
    // range are tried. The good line comes after them to show that the block is still being read.
    ASSERT_EQ(loadItems("begin b\n ups_fx 5 Effect_Bad 10\n ups_fx -1 Effect_Bad 10\n"
                        " ups_fx 0 Effect_Good 30\nend\n"),
              0);
    const ItemDef& d = *itemdef_Get(0);
    EXPECT_STREQ(d.effectPoints[0].name, "Effect_Good");
    // All the points are searched, since a bad index that was clamped instead of refused would
    // leave its name in slot 0 or slot 4.
    for (const ItemEffectPoint& p : d.effectPoints) EXPECT_STRNE(p.name, "Effect_Bad");
    EXPECT_TRUE(logged("items.def(2): ups_fx with param 5: effect point index outside 0..4")) << errorLog();
    EXPECT_TRUE(logged("items.def(3): ups_fx with param -1")) << errorLog();
}

// Outside a block lines are ignored, and a block left open does not reach into the
// next file.
TEST_F(WorldTest, OnlyLinesInsideABlockFillADefinition) {
    // Block a has no end line. If it stayed open across files, the "hp 2" that opens the second
    // file would overwrite its 1.
    ASSERT_EQ(loadItems("hp 9\nbegin a\n hp 1\n", "one.nsi"), 0);
    ASSERT_EQ(loadItems("hp 2\nbegin b\n hp 3\nend\nhp 4\n", "two.def"), 0);
    // Both definitions are present, so the second load added to the table, and the unfinished
    // block was kept with what it had read.
    ASSERT_EQ(itemdef_Count(), 2u);
    EXPECT_EQ(itemdef_Get(0)->hp, 1);
    EXPECT_EQ(itemdef_Get(1)->hp, 3);
    // Lines outside a block are skipped silently, even though hp is a keyword the reader knows.
    EXPECT_EQ(errorLog(), "");
}

// Definitions appended past the first thousand come in blocks of 50; none of the
// earlier ones moves.
TEST_F(WorldTest, AppendedDefinitionsLeaveEarlierPointersValid) {
    std::string text;
    // The ids run from 100000 to 100999, so after the base is taken off each definition's type id
    // equals its index, 0 to 999.
    for (int i = 0; i < 1000; ++i) text += "begin d" + std::to_string(i) + "\n id " + std::to_string(100000 + i) + "\nend\n";
    ASSERT_EQ(loadItems(text), 0);
    ASSERT_EQ(itemdef_Count(), 1000u);
    // These two pointers are taken before the table grows. Comparing them afterwards shows that
    // growth adds blocks and does not reallocate what is already there.
    ItemDef* first = itemdef_Get(0);
    ItemDef* last = itemdef_Get(999);
    std::vector<ItemDef*> appended;
    // A hundred additions cross two block limits: the first one needs a new block at 1000 used,
    // and the fifty-first needs another at 1050.
    for (int i = 0; i < 100; ++i) {
        ItemDef* d = itemdef_AllocDef();
        ASSERT_NE(d, nullptr);
        // Type ids from 9000 keep clear of the 0 to 999 already loaded, so a lookup can only land
        // on the appended definition.
        d->typeId = 9000 + i;
        appended.push_back(d);
    }
    EXPECT_EQ(itemdef_Count(), 1100u);
    EXPECT_EQ(itemdef_Get(0), first);
    EXPECT_EQ(itemdef_Get(999), last);
    EXPECT_STREQ(first->name, "d0");
    EXPECT_EQ(last->typeId, 999);
    for (int i = 0; i < 100; ++i) {
        // Index, pointer and type id must agree on both sides of the seam between the two blocks,
        // at i = 49 and i = 50 (indices 1049 and 1050).
        EXPECT_EQ(itemdef_Get(1000 + i), appended[i]);
        EXPECT_EQ(itemdef_IndexOf(appended[i]), 1000 + i);
        EXPECT_EQ(itemdef_FindByTypeId(9000 + i), 1000 + i);
    }
    EXPECT_TRUE(logged("Items: item memory expanded, allocated 1050, used 1000")) << errorLog();
    EXPECT_TRUE(logged("Items: item memory expanded, allocated 1100, used 1050")) << errorLog();
    // Pointers that are not definitions of the table have no index.
    ItemDef outside{};
    EXPECT_EQ(itemdef_IndexOf(&outside), -1);
    // This address lies inside the table but four bytes into a definition, so a plain range check
    // would accept it. Only the exact start of a definition has an index.
    EXPECT_EQ(itemdef_IndexOf(reinterpret_cast<ItemDef*>(reinterpret_cast<char*>(first) + 4)), -1);
    // With 1100 definitions the valid indices are 0 to 1099, so 1100 is the first one refused.
    EXPECT_EQ(itemdef_Get(1100), nullptr);
    EXPECT_EQ(itemdef_Get(-1), nullptr);
}

TEST_F(WorldTest, LookupsByNameAndTypeId) {
    ASSERT_EQ(loadItems(kBasicItems), 0);
    // The capitals show that the lookup by name ignores case.
    EXPECT_EQ(itemdef_FindByName("SOLDIER"), 1);
    // A failed lookup by name gives -1, whereas a failed lookup by type id gives 0, which cannot
    // be told from a hit on the first definition.
    EXPECT_EQ(itemdef_FindByName("nobody"), -1);
    EXPECT_EQ(itemdef_FindByTypeId(4400), 2);
    // A type id no definition carries gives the first definition.
    EXPECT_EQ(itemdef_FindByTypeId(1234), 0);
}

// The display names come from section "Item Names" of a string table the content tool
// compiled; a definition without an entry keeps its name.
TEST_F(WorldTest, DisplayNamesReplaceDefinitionNames) {
    // Keys carry the type id padded to four digits, so 42 is sought as 0042. The entry for 4400 is
    // placed in another section on purpose, to show that only the named section counts.
    ASSERT_TRUE(test_WriteFile(dir.file("names.txt"), "[Item Names]\nSTR_ITM5300 = Rifleman\nSTR_ITM0042 = Small\n"
                                                      "[Other]\nSTR_ITM4400 = Not this\n"));
    ASSERT_EQ(test_RunDataTool("strtab compile '" + dir.file("names.txt") + "' '" + dir.file("names.bin") + "'"), 0);
    TextResource* strings = text_LoadResourceNoGroup("names.bin");
    ASSERT_NE(strings, nullptr);
    // The definitions have to be in the table before the names are loaded, because the names are
    // matched to definitions that already exist.
    ASSERT_EQ(loadItems(std::string(kBasicItems) + "begin small\n id 100042\nend\n"), 0);
    itemdef_LoadNames(strings);
    EXPECT_STREQ(def(5300)->name, "Rifleman");
    EXPECT_STREQ(def(42)->name, "Small");
    // The key for this type does occur in the file, but under "Other", so the name from the
    // definition stays.
    EXPECT_STREQ(def(4400)->name, "tower");
    mem_FreeMem(strings);
}

TEST_F(WorldTest, ReleasingModelsForgetsEveryModelPointer) {
    ASSERT_EQ(loadItems(kBasicItems), 0);
    ModelHeader* box = model_BuildBox("crate", 0x10000, 0x10000, 0x10000);
    ItemDef* d = def(4130);
    // All six pointers are set to the same box, so the test also covers a model shared by several
    // fields of one definition.
    d->model = d->huskModel = d->huskVariantModel = d->fourthModel = d->shadowModel = d->virtualDisplayModel = box;
    itemdef_ReleaseModels();
    for (ModelHeader* m : {d->model, d->huskModel, d->huskVariantModel, d->fourthModel, d->shadowModel,
                           d->virtualDisplayModel})
        EXPECT_EQ(m, nullptr);
}

TEST_F(WorldTest, DumpsNameTheirFields) {
    ASSERT_EQ(loadItems(kBasicItems), 0);
    dcb o = prepared(4130);
    o.netId = 77;
    o.ammoType = 3;
    snprintf(o.name, sizeof o.name, "crate one");
    // The file is opened relative to the working folder but read back through dir, so this works
    // only while the working folder is the test's own.
    FILE* f = fopen("dump.txt", "w");
    ASSERT_NE(f, nullptr);
    itemdef_DumpDcb(f, &o);
    // The file must be closed before it is read back, or text still in the stream's buffer would
    // be absent from the dump.
    fclose(f);
    std::string dump = test_ReadFile(dir.file("dump.txt"));
    // Each line is matched byte for byte, including tabs, double spaces and spelling, but it may
    // stand anywhere in the dump, so the order of the fields is not checked.
    for (const char* line : {"type_index = 3  // index into ItemDef.Item\n", "  name = crate  // defination name\n",
                             "  type_id = 4130\n", "  type = 6\n", "  graphicName = crate\n",
                             "net_id/dcb_id = 77 // player id or dcb id\n", "DCB name = crate one // item name\n",
                             "ammo type = 3\t// ammo type\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// The start-up's road: the demo items.def, stored scrambled in ravero.pff by the
// content build, read with the start-up seed, named from gametext.bin and bound.
TEST_F(WorldTest, StartUpReadsTheScrambledDemoItems) {
    ASSERT_EQ(test_RunDataTool("build '" + std::string(GUNSHIP_SOURCE_DIR) + "/content' '" + dir.path + "/data'"), 0);
    // The archive and the files looked up below are named without a path, so the working folder
    // has to be the build's output before the archive is mounted.
    std::filesystem::current_path(dir.path + "/data");
    ASSERT_EQ(pff_MountGameArchives("ravero.pff", nullptr, "."), 0);
    // Stored scrambled: the plain text is not in the archive.
    std::string archive = test_ReadFile(dir.path + "/data/ravero.pff");
    EXPECT_EQ(archive.find("begin soldier"), std::string::npos);

    ASSERT_EQ(itemdef_LoadFile("items.def", DEF_STARTUP_SEED), 0);
    TextResource* strings = text_LoadResourceNoGroup("gametext.bin");
    ASSERT_NE(strings, nullptr);
    itemdef_LoadNames(strings);
    // Binding works on definitions already in the table, so it follows the load. The think, move,
    // draw and inputCommand checks below rely on it.
    main_BindItemBehaviours();

    EXPECT_GT(itemdef_Count(), 40u);
    EXPECT_STREQ(itemdef_Get(0)->name, "dummy");
    // The comparison is with 0 and not -1: a missing type id yields index 0, the "dummy"
    // definition, so only a greater index proves that the type was found.
    for (i32 type : {5300, 5305, 7017, 7018, 7037, 7038, 7079, 7080, 7081, 7088, 7089, 7090, 7091, 4114, 4119,
                     4500, 4501, 4502, 4503, 4504, 4091, 4093, 4095, 4126, 4133, 4130, 4086, 4356, 6005, 6006,
                     6013, 6088, 7092, 7093, 7094, 7095, 7096})
        EXPECT_GT(itemdef_FindByTypeId(type), 0) << type;
    const ItemDef* soldier = def(5300);
    EXPECT_STREQ(soldier->name, "Soldier");
    EXPECT_EQ(soldier->kind, ITEM_PERSON);
    EXPECT_STREQ(soldier->animName, "soldier");
    EXPECT_EQ(soldier->think, plyr_Think);
    EXPECT_EQ(soldier->move, org2);  // the player-controlled soldier's movement
    EXPECT_NE(soldier->draw, nullptr);
    EXPECT_NE(soldier->inputCommand, nullptr);
    EXPECT_STREQ(def(4401)->name, "Hangar");
    EXPECT_EQ(def(4401)->cls.door.count, 2);
    EXPECT_STREQ(def(4400)->huskName, "bunkerxa");
    // Five splinter types of kind effect.
    for (i32 type = 7092; type <= 7096; ++type) EXPECT_EQ(def(type)->kind, ITEM_EFFECT);
    // The log is checked here because the powerup file read next writes "loaded" lines to it even
    // when all goes well.
    EXPECT_EQ(errorLog(), "");

    // The demo powerups, as the mission start reads them.
    ASSERT_EQ(powerup_LoadFile("powerup.def"), 0);
    // The powerup file fills in definitions that items.def has already created, so it can only be
    // read after them. That is why its results are looked up by type id in the same table.
    const ItemDef* medkit = def(4200);
    EXPECT_EQ(medkit->attrib & ATTR_POWERUP, ATTR_POWERUP);
    EXPECT_EQ(medkit->respawnTime, 30);
    ASSERT_NE(medkit->respawnAction, nullptr);
    // The action's name is the powerup's name with "_respawn" appended. The assertion above keeps
    // a missing action from being dereferenced here.
    EXPECT_STREQ(medkit->respawnAction->name, "Medical kit_respawn");
    EXPECT_EQ(def(4201)->weapon, POWERUP_ALL_WEAPONS);
    EXPECT_EQ(def(4202)->keyId, 3);
    EXPECT_NE(errorLog().find("powerup.def("), std::string::npos);  // its "loaded" lines
    // An empty log can no longer be demanded, so the words of failure messages are looked for
    // instead.
    EXPECT_EQ(errorLog().find("unrecognized"), std::string::npos) << errorLog();
    EXPECT_EQ(errorLog().find("Couldn't"), std::string::npos) << errorLog();
    mem_FreeMem(strings);
}

// With loose files first (/D) the ".nsi" files of the working folder are read before
// items.def, in name order.
TEST_F(WorldTest, LooseAdditionsAreReadFirst) {
    // The b file is written before the a file, so reading them in order of creation would give a
    // different result from reading them by name.
    ASSERT_TRUE(test_WriteFile(dir.file("b.nsi"), "begin from_b\n id 100002\nend\n"));
    ASSERT_TRUE(test_WriteFile(dir.file("a.nsi"), "begin from_a\n id 100001\n bogus\nend\n"));
    ASSERT_TRUE(test_WriteFile(dir.file("items.def"), "begin from_def\n id 100003\nend\n"));
    // The former setting is kept and put back right after the load, because the switch outlives
    // this call. The load is checked with EXPECT, not ASSERT, so a failure still reaches the line
    // that restores it.
    u32 was = file_SetDiskFirst(1);
    EXPECT_EQ(itemdef_LoadFile("items.def", 0), 0);
    file_SetDiskFirst(was);
    ASSERT_EQ(itemdef_Count(), 3u);
    EXPECT_STREQ(itemdef_Get(0)->name, "from_a");
    EXPECT_STREQ(itemdef_Get(1)->name, "from_b");
    EXPECT_STREQ(itemdef_Get(2)->name, "from_def");
    EXPECT_TRUE(logged("a.nsi(3): bogus")) << errorLog();
    // Without the switch only the named file is read.
    EXPECT_EQ(itemdef_LoadFile("items.def", 0), 0);
    // The count falls from three to one, so itemdef_LoadFile starts the table afresh instead of
    // appending to it.
    EXPECT_EQ(itemdef_Count(), 1u);
    // A file that cannot be found is reported by a return of 1.
    EXPECT_EQ(itemdef_LoadFile("missing.def", 0), 1);
}

}  // namespace
