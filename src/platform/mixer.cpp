// The software mixer. Integer arithmetic only, so a recorded mix is the same
// bytes on every machine.
#include "platform/audio_local.h"

#include <cstdlib>
#include <cstring>

// Mixes unsigned 8-bit voices into 32-bit accumulators and clips the sums into the output buffer.
// A voice has a left node and, in stereo, a right one; while it plays, each is linked into the
// list of its loudness level. mixer_play links a voice, mixer_stop only marks it, and mix_block
// mixes the lists from loudest to quietest and then unlinks whatever has finished. Because the
// level selects the list, a playing voice is unlinked before its level changes and linked again
// afterwards. The lists and the level table are shared by the whole process.
int8_t mixer_level_table[mixer_levels][256];

namespace {

// Level lists of the whole process: one mixing driver at a time.
voice_node *left_levels[mixer_levels];
// Holds nodes of stereo voices only; a mono voice is mixed through its left node alone.
voice_node *right_levels[mixer_levels];

bool level_tables_built;

void link_node(voice_node **lists, voice_node *node)
{
    voice_node **head = &lists[node->level];
    node->previous = nullptr;
    node->next = *head;
    if (*head)
        (*head)->previous = node;
    *head = node;
}

// The level must be the one the node was linked under, since a node without a predecessor is
// removed through that list's head. A node that is in no list changes no list.
void unlink_node(voice_node **lists, voice_node *node, int32_t level)
{
    if (node->previous)
        node->previous->next = node->next;
    else if (lists[level] == node)
        lists[level] = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->next = nullptr;
    node->previous = nullptr;
}

void link_voice(mixer_voice *voice)
{
    link_node(left_levels, &voice->left);
    if (voice->flags & voice_stereo)
        link_node(right_levels, &voice->right);
}

void unlink_voice(mixer_voice *voice)
{
    unlink_node(left_levels, &voice->left, voice->left.level);
    if (voice->flags & voice_stereo)
        unlink_node(right_levels, &voice->right, voice->right.level);
}

// Fixed-point step of a voice: whole bytes and a fraction of 2^32 per frame.
struct voice_step {
    uint32_t whole;
    uint32_t fraction;
};

// At 33075 Hz on a 22050 Hz output, whole is 1 and the fraction is 11025 * 97391 * 2 = 2147471550,
// just under half of 2^32. The output rate must not be 0.
voice_step step_of(const mixer_voice *voice)
{
    uint32_t voice_rate = (uint32_t)voice->voice_rate;
    uint32_t output_rate = (uint32_t)voice->output_rate;
    // (rate mod out) < out, so the product stays below 2^32.
    return {voice_rate / output_rate, (voice_rate % output_rate) * (0x80000000u / output_rate) * 2u};
}

// Steps one frame on; returns the new position, which may lie past the end.
inline int64_t advance(voice_node *node, voice_step step)
{
    uint32_t fraction = node->fraction + step.fraction;
    // A sum smaller than the old fraction means the 32-bit addition wrapped, which is the carry
    // into the next byte: 0xC0000000 + 0x80000000 leaves 0x40000000 and moves one byte further.
    int64_t next = (int64_t)node->position + step.whole + (fraction < node->fraction ? 1 : 0);
    node->fraction = fraction;
    return next;
}

// At the end of the data: loop on, or finish and go back to the start.
// Returns true when the voice finished.
bool wrap_at_end(voice_node *node, mixer_voice *voice, int64_t position)
{
    int32_t length = voice->block->length;
    if (voice->flags & voice_loop) {
        // The remainder keeps the overshoot, so the loop stays in time: position 103 in 100 bytes
        // continues at 3. It also copes with a step longer than the data.
        node->position = (int32_t)(position % length);
        return false;
    }
    voice->flags |= voice_finished;
    node->position = 0;
    node->fraction = 0;
    return true;
}

// Adds one block of a node in stages: finish at the old level, apply a restart or new level, then
// either skip ahead silently or mix. A silent voice keeps moving, so it comes back at the right
// place when it is audible again.
void mix_voice_node(voice_node *node, int32_t *accumulator, int32_t frames, bool audible)
{
    mixer_voice *voice = node->owner;
    const uint8_t *data = voice->block->data;
    int32_t length = voice->block->length;
    voice_step step = step_of(voice);

    // A stopped voice aims for level 0, so it ends through the same hold as any other level
    // change.
    int32_t new_level = (!audible || (voice->flags & voice_finished)) ? 0 : node->level;
    int32_t old_level = node->last_level;
    int32_t frame = 0;

    // Hold the old level until the waveform crosses 128, so changes don't click.
    if (old_level != 0 && (new_level != old_level || (voice->flags & voice_restart))) {
        const int8_t *table = mixer_level_table[old_level];
        // The top bit tells which side of 128 a sample is on; the hold ends at the first sample on
        // the other side.
        uint8_t start_bit = data[node->position] & 0x80;
        while (frame < frames && (data[node->position] & 0x80) == start_bit) {
            accumulator[frame++] += table[data[node->position]];
            int64_t next = advance(node, step);
            if (next < length) {
                node->position = (int32_t)next;
            } else {
                node->position = 0;
                node->fraction = 0;
                if (!(voice->flags & voice_loop))
                    voice->flags |= voice_finished;
                break;
            }
        }
    }

    // Taken over even if no crossing came, so a hold lasts one block at most.
    node->last_level = new_level;
    // The jump to the start waits until the old sound has been held to its crossing.
    if (voice->flags & voice_restart) {
        node->position = 0;
        node->fraction = 0;
    }
    if ((voice->flags & voice_finished) || frame == frames)
        return;

    if (new_level == 0) {
        // Moves the whole rest of the block in one step: 512 frames at 11025 Hz on a 22050 Hz
        // output skip 256 bytes. The product needs 64 bits.
        int64_t skipped = (int64_t)(frames - frame) * voice->voice_rate / voice->output_rate;
        int64_t position = node->position + skipped;
        node->fraction = 0;
        if (position < length)
            node->position = (int32_t)position;
        else
            wrap_at_end(node, voice, position);
        return;
    }

    const int8_t *table = mixer_level_table[new_level];
    // One byte per frame. New sounds are resampled to the output rate, so they take this path
    // until their rate is changed.
    if (step.whole == 1 && step.fraction == 0) {
        while (frame < frames) {
            int32_t run = frames - frame;
            if (run > length - node->position)
                run = length - node->position;
            const uint8_t *samples = data + node->position;
            for (int32_t i = 0; i < run; i++)
                accumulator[frame + i] += table[samples[i]];
            frame += run;
            if (node->position + run < length)
                node->position += run;
            else if (wrap_at_end(node, voice, node->position + run))
                return;
        }
        return;
    }
    while (frame < frames) {
        // A run of frames that cannot reach the end of the data needs no
        // end test: each frame moves at most whole + 1 bytes.
        int64_t safe = (int64_t)(length - 1 - node->position) / ((int64_t)step.whole + 1);
        // With 100 bytes, position 90 and whole 1, safe is 9 / 2 = 4 frames, which reach 98 at the
        // furthest.
        int32_t run = safe < frames - frame ? (int32_t)safe : frames - frame;
        uint32_t position = (uint32_t)node->position, fraction = node->fraction;
        for (int32_t end = frame + run; frame < end; frame++) {
            accumulator[frame] += table[data[position]];
            uint32_t next = fraction + step.fraction;
            position += step.whole + (next < fraction ? 1u : 0u);
            fraction = next;
        }
        node->position = (int32_t)position;
        node->fraction = fraction;
        if (frame == frames)
            return;
        // One frame with the end test follows each run, so the loop advances even when safe is 0.
        accumulator[frame++] += table[data[node->position]];
        int64_t next = advance(node, step);
        if (next < length)
            node->position = (int32_t)next;
        else if (wrap_at_end(node, voice, next))
            return;
    }
}

} // namespace

void build_mixer_level_tables()
{
    if (level_tables_built)
        return;
    for (int level = 0; level < mixer_levels; level++) {
        for (int s = 0; s < 256; s++) {
            int distance = s - 128;
            // Taking the magnitude first rounds both halves towards zero: at level 16, sample 255
            // gives 126 * 16 / 32 = 63 and sample 0 gives -63. Samples 127 to 129 are silent at
            // every level.
            int magnitude = distance == 0 ? 0 : ((distance < 0 ? -distance : distance) - 1) * level / 32;
            mixer_level_table[level][s] = (int8_t)(distance < 0 ? -magnitude : magnitude);
        }
    }
    level_tables_built = true;
}

// Header and samples share one allocation, so a single free releases both. The samples are not
// initialised, and the caller owns the first reference.
sample_block *new_sample_block(int32_t length)
{
    sample_block *block = (sample_block *)malloc(sizeof(sample_block) + (size_t)length);
    if (!block)
        return nullptr;
    block->references = 1;
    block->length = length;
    block->data = (uint8_t *)(block + 1);
    return block;
}

void release_sample_block(sample_block *block)
{
    if (--block->references == 0)
        free(block);
}

// Treats the block as a ring. When the data is longer than the block, only its tail is written,
// where it would have landed: 10 bytes at offset 3 in a ring of 8 skip 2, put 3 at position 5 and
// the other 5 at the start.
void write_sample_ring(sample_block *block, int32_t length, const uint8_t *data, int32_t offset)
{
    int32_t size = block->length;
    if (length <= 0)
        return;
    int64_t skipped = length > size ? (int64_t)length - size : 0;
    int64_t start = ((int64_t)offset + skipped) % size;
    // The remainder keeps the sign of a negative offset: -1 in a ring of 8 becomes 7.
    if (start < 0)
        start += size;
    data += skipped;
    int32_t count = (int32_t)(length - skipped);
    int32_t first = count < size - (int32_t)start ? count : size - (int32_t)start;
    memcpy(block->data + start, data, (size_t)first);
    memcpy(block->data, data + first, (size_t)(count - first));
}

mixer_voice *mixer_create_sound(mixer *m, int32_t length, const uint8_t *data, int32_t rate)
{
    if (length < 1 || rate < 0)
        return nullptr;
    build_mixer_level_tables();
    // Converts the length to the mixer's rate: 1000 bytes at 11025 Hz become 2000 at 22050 Hz.
    // Rate 0 takes the data as it is.
    int64_t resampled = rate ? (int64_t)length * m->rate / rate : length;
    // A sound too short to leave one byte after conversion is refused.
    if (resampled < 1 || resampled > INT32_MAX)
        return nullptr;
    int32_t n = (int32_t)resampled;

    sample_block *block = new_sample_block(n);
    mixer_voice *voice = (mixer_voice *)calloc(1, sizeof(mixer_voice));
    // Either allocation may have failed; free accepts the null one.
    if (!block || !voice) {
        free(block);
        free(voice);
        return nullptr;
    }
    // Nearest sample: byte k = data[floor(k * length / n)], by whole steps
    // and a remainder.
    int32_t source = 0, remainder = 0;
    // Stretching 3 bytes to 5 gives whole 0 and part 3, so the sources are 0, 0, 1, 1, 2.
    int32_t whole = length / n, part = length % n;
    for (int32_t k = 0; k < n; k++) {
        block->data[k] = data[source];
        source += whole;
        remainder += part;
        if (remainder >= n) {
            remainder -= n;
            source++;
        }
    }

    voice->block = block;
    voice->left.owner = voice;
    voice->right.owner = voice;
    voice->output_rate = m->rate;
    voice->voice_rate = m->rate;
    voice->flags = m->stereo ? (uint32_t)voice_stereo : 0u;
    voice->volume = 0x7fff;
    // Comes last because it reads the stereo flag and the volume, and works out both levels
    // through mixer_set_volume.
    mixer_set_pan(voice, 0);
    return voice;
}

// The copy shares the sample data, so mixer_write on one voice changes the other as well. It
// starts out stopped.
mixer_voice *mixer_duplicate_sound(mixer_voice *voice)
{
    mixer_voice *copy = (mixer_voice *)calloc(1, sizeof(mixer_voice));
    if (!copy)
        return nullptr;
    copy->left.owner = copy;
    copy->left.level = voice->left.level;
    copy->right.owner = copy;
    copy->right.level = voice->right.level;
    copy->output_rate = voice->output_rate;
    copy->voice_rate = voice->voice_rate;
    copy->volume = voice->volume;
    copy->pan = voice->pan;
    // The playing flag must not be copied, as the new nodes are in no list.
    copy->flags = voice->flags & (voice_loop | voice_stereo);
    copy->block = voice->block;
    copy->block->references++;
    return copy;
}

void mixer_free_sound(mixer_voice *voice)
{
    // The nodes are part of the voice, so they have to leave the lists before it is freed, or
    // mix_block would follow dangling pointers.
    if (voice->flags & voice_playing)
        unlink_voice(voice);
    release_sample_block(voice->block);
    free(voice);
}

void mixer_play(mixer_voice *voice)
{
    // Clearing the finished mark also cancels a stop that no block has carried out yet. A voice
    // already playing is restarted without being linked twice.
    voice->flags = (voice->flags | voice_restart) & ~voice_finished;
    if (!(voice->flags & voice_playing)) {
        voice->flags |= voice_playing;
        link_voice(voice);
    }
}

void mixer_stop(mixer_voice *voice)
{
    // The voice stays linked until the next mix_block, which lets it run to a crossing instead of
    // cutting it off.
    voice->flags |= voice_finished;
}

void mixer_set_rate(mixer_voice *voice, int32_t rate)
{
    // A negative rate would step backwards out of the data.
    voice->voice_rate = rate < 0 ? 0 : rate;
}

void mixer_set_volume(mixer_voice *voice, int32_t volume)
{
    volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    voice->volume = volume;
    bool playing = voice->flags & voice_playing;
    // unlink_voice finds the lists by the current levels, so it has to run before they are
    // overwritten.
    if (playing)
        unlink_voice(voice);
    uint32_t v = (uint32_t)volume;
    // The pan weights add up to 0xffff. At full volume, pan 0 gives level 15 on both sides, and
    // pan -0x8000 gives 31 on the left and 0 on the right. The largest product, 0xffff * 0x7fff,
    // still fits 32 bits.
    voice->left.level = (int32_t)(((0x7fffu - (uint32_t)voice->pan) * v) >> 26);
    voice->right.level = (int32_t)((v * ((uint32_t)voice->pan + 0x8000u)) >> 26);
    if (playing)
        link_voice(voice);
}

void mixer_set_pan(mixer_voice *voice, int32_t pan)
{
    // Mono voices are forced fully left, so their only node gets the whole volume.
    if (!(voice->flags & voice_stereo) || pan < -0x8000)
        pan = -0x8000;
    else if (pan > 0x7fff)
        pan = 0x7fff;
    voice->pan = pan;
    mixer_set_volume(voice, voice->volume);
}

void mixer_set_loop(mixer_voice *voice, int flag)
{
    if (flag)
        voice->flags |= voice_loop;
    else
        voice->flags &= ~voice_loop;
}

int32_t mixer_get_position(mixer_voice *voice)
{
    // Until a restart has been mixed, the node still holds the old position, so 0 is reported
    // instead.
    if ((voice->flags & voice_playing) && !(voice->flags & voice_restart))
        return voice->left.position;
    return 0;
}

void mixer_write(mixer_voice *voice, int32_t length, const uint8_t *data, int32_t offset)
{
    write_sample_ring(voice->block, length, data, offset);
}

void mix_block(mixer *m)
{
    int32_t frames = m->frames;
    memset(m->left_accumulator, 0, (size_t)frames * sizeof(int32_t));
    if (m->stereo)
        memset(m->right_accumulator, 0, (size_t)frames * sizeof(int32_t));

    // Loudest first: the budget goes to the loudest nodes, the rest advance.
    int32_t budget = m->voice_budget;
    for (int level = mixer_levels - 1; level >= 0; level--) {
        voice_node *left = left_levels[level];
        voice_node *right = right_levels[level];
        while (left || right) {
            if (left) {
                // Level 0 is never audible and costs nothing. Taking left and right in turn shares
                // what remains of the budget between the channels.
                bool audible = budget > 0 && level >= 1;
                mix_voice_node(left, m->left_accumulator, frames, audible);
                budget -= audible;
                left = left->next;
            }
            if (right) {
                bool audible = budget > 0 && level >= 1;
                mix_voice_node(right, m->right_accumulator, frames, audible);
                budget -= audible;
                right = right->next;
            }
        }
    }

    // The right channel follows the left; finished voices leave the lists.
    for (int level = 0; level < mixer_levels; level++) {
        voice_node *node = left_levels[level];
        while (node) {
            // Saved first because unlinking clears the node's own pointer.
            voice_node *next = node->next;
            mixer_voice *voice = node->owner;
            // Cleared only now, since both nodes of a voice have to see the restart while they are
            // mixed.
            voice->flags &= ~voice_restart;
            // Brings the channels back together, as their holds may have ended at different
            // frames.
            voice->right.position = voice->left.position;
            voice->right.fraction = voice->left.fraction;
            if (voice->flags & voice_finished) {
                voice->flags &= ~(voice_playing | voice_finished);
                unlink_voice(voice);
            }
            node = next;
        }
    }

    const int32_t *left = m->left_accumulator;
    const int32_t *right = m->stereo ? m->right_accumulator : nullptr;
    if (m->sixteen_bit) {
        int16_t *out = (int16_t *)m->output;
        for (int32_t i = 0; i < frames; i++) {
            // Clipping at 127 both ways keeps the result symmetric: a sum of -200 becomes -127 *
            // 256 = -32512.
            int32_t l = left[i] < -127 ? -127 : left[i] > 127 ? 127 : left[i];
            *out++ = (int16_t)(l * 256);
            if (right) {
                int32_t r = right[i] < -127 ? -127 : right[i] > 127 ? 127 : right[i];
                *out++ = (int16_t)(r * 256);
            }
        }
    } else {
        uint8_t *out = (uint8_t *)m->output;
        for (int32_t i = 0; i < frames; i++) {
            // Unsigned output puts silence at 128; a sum of 200 is clipped to 127 and written as
            // 255.
            int32_t l = left[i] < -128 ? -128 : left[i] > 127 ? 127 : left[i];
            *out++ = (uint8_t)(l + 128);
            if (right) {
                int32_t r = right[i] < -128 ? -128 : right[i] > 127 ? 127 : right[i];
                *out++ = (uint8_t)(r + 128);
            }
        }
    }
}

void mixer_unlink_all()
{
    for (voice_node **lists : {left_levels, right_levels}) {
        for (int level = 0; level < mixer_levels; level++) {
            while (voice_node *node = lists[level]) {
                // Without the playing flag, a later mixer_play links the voice again. A stereo
                // voice may be met once in each set of lists, and clearing twice does no harm.
                node->owner->flags &= ~(voice_playing | voice_finished | voice_restart);
                unlink_node(lists, node, level);
            }
        }
    }
}
