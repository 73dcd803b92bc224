#!/usr/bin/env python3
"""Writes a tiny speech-model folder for the recogniser's tests, from a JSON description.

The folder has the layout and tensor names of a real export (tokenizer.json,
generation_config.json, config.json, onnx/encoder_model_fp16.onnx and
onnx/decoder_model_merged_fp16.onnx), but the graphs are small fp32 programs:

- the encoder halves the log-mel spectrogram in time: hidden states [1, 1500, 128];
- the decoder picks a "row" of its script from the loudest mel band over the first
  positions of the window, and at each position speaks that row's token (with a chosen
  logit, and an optional second choice), with cross-attention on a chosen box of encoder
  positions. The position is the past length plus the input position, so the key/value
  cache must be carried correctly for the script to be read in order.

Usage: tinywhisper.py description.json folder
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

VOCAB = 51866
SOT = 50258
EOT = 50257


def byte_symbols():
    table = {}
    n = 0
    for b in range(256):
        if 33 <= b <= 126 or 161 <= b <= 172 or b >= 174:
            table[b] = chr(b)
        else:
            table[b] = chr(256 + n)
            n += 1
    return table


def tokenizer(words, first_word_id, languages):
    sym = byte_symbols()
    vocab = {sym[b]: b for b in range(256)}
    merges = []
    word_ids = {}
    next_id = 20000
    for i, word in enumerate(words):
        pieces = [sym[b] for b in (" " + word).encode("utf-8")]
        cur = pieces[0]
        for p in pieces[1:]:
            merged = cur + p
            if (cur, p) not in [tuple(m) for m in merges]:
                merges.append([cur, p])
            if merged not in vocab:
                vocab[merged] = next_id
                next_id += 1
            cur = merged
        vocab[cur] = first_word_id + i
        word_ids[word] = first_word_id + i
    added = [{"id": EOT, "content": "<|endoftext|>", "special": True},
             {"id": SOT, "content": "<|startoftranscript|>", "special": True}]
    for code, tok in languages.items():
        added.append({"id": tok, "content": "<|%s|>" % code, "special": True})
    added += [{"id": 50359, "content": "<|translate|>", "special": True},
              {"id": 50360, "content": "<|transcribe|>", "special": True},
              {"id": 50361, "content": "<|startoflm|>", "special": True},
              {"id": 50362, "content": "<|startofprev|>", "special": True},
              {"id": 50363, "content": "<|nospeech|>", "special": True},
              {"id": 50364, "content": "<|notimestamps|>", "special": True}]
    for k in range(1501):
        added.append({"id": 50365 + k, "content": "<|%.2f|>" % (k * 0.02), "special": True})
    return {"model": {"type": "BPE", "vocab": vocab, "merges": merges},
            "added_tokens": added}, word_ids


def mel_filters():
    def mel(f):
        return 3 * f / 200 if f < 1000 else 15 + np.log(f / 1000) * 27 / np.log(6.4)

    def hz(m):
        return m * 200 / 3 if m < 15 else 1000 * np.exp((m - 15) * np.log(6.4) / 27)

    top = mel(8000.0)
    e = [hz(top * i / 129) for i in range(130)]
    f = 40.0 * np.arange(201)
    fb = np.zeros((128, 201))
    for j in range(128):
        up = (f - e[j]) / (e[j + 1] - e[j])
        down = (e[j + 2] - f) / (e[j + 2] - e[j + 1])
        fb[j] = np.maximum(0, np.minimum(up, down)) * 2 / (e[j + 2] - e[j])
    return fb


def loudest_band(freq):
    t = np.arange(400) / 16000.0
    w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
    p = np.abs(np.fft.rfft(np.sin(2 * np.pi * freq * t) * w)) ** 2
    return int(np.argmax(mel_filters() @ p))


def build(desc, folder):
    layers = desc.get("layers", 2)
    heads = desc.get("heads", 2)
    d_model = desc.get("d_model", 8)
    hs = d_model // heads
    languages = desc.get("languages", {"en": 50259, "uk": 50280})
    words = desc.get("words", [])
    first_word_id = desc.get("first_word_id", 1000)
    row_positions = desc.get("row_positions", 100)
    max_pos = desc.get("max_positions", 64)
    rows = desc["rows"]
    # A half-precision interface, as the published export has: every float tensor that enters or
    # leaves a graph is float16; the insides stay float32.
    half = bool(desc.get("fp16", False))
    FT = TensorProto.FLOAT16 if half else TensorProto.FLOAT

    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    tok, word_ids = tokenizer(words, first_word_id, languages)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tok, f, ensure_ascii=False)
    gen = {"alignment_heads": desc.get("alignment_heads", [[layers - 1, 0], [layers - 1, 1]]),
           "lang_to_id": {"<|%s|>" % k: v for k, v in languages.items()},
           "task_to_id": {"transcribe": 50360, "translate": 50359},
           "suppress_tokens": desc.get("suppress_tokens", [])}
    with open(os.path.join(folder, "generation_config.json"), "w") as f:
        json.dump(gen, f)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump({"decoder_layers": layers, "decoder_attention_heads": heads,
                   "d_model": d_model}, f)

    def token_of(t):
        if isinstance(t, str):
            return word_ids[t]
        return int(t)

    R = len(rows)
    tok1 = np.full((R, max_pos), EOT, dtype=np.int64)
    con1 = np.full((R, max_pos), 30.0, dtype=np.float32)
    tok2 = np.full((R, max_pos), 0, dtype=np.int64)
    con2 = np.zeros((R, max_pos), dtype=np.float32)
    attn = np.zeros((R, max_pos, 1500), dtype=np.float32)
    band_row = np.zeros(128, dtype=np.int64)
    for r, row in enumerate(rows):
        tok1[r, 0] = row.get("lang", 50259)
        con1[r, 0] = row.get("lang_logit", 30.0)
        offset = row.get("offset", 2)
        for j, step in enumerate(row.get("steps", [])):
            p = offset + j
            if p >= max_pos:
                break
            tok1[r, p] = token_of(step["t"])
            con1[r, p] = step.get("c", 30.0)
            if "t2" in step:
                tok2[r, p] = token_of(step["t2"])
                con2[r, p] = step.get("c2", 0.0)
            if "box" in step:
                a, b = step["box"]
                attn[r, p, a:b] = 1.0
        if row.get("tone"):
            band_row[loudest_band(float(row["tone"]))] = r

    def const(name, arr):
        return numpy_helper.from_array(np.asarray(arr), name)

    # Encoder: [1, 128, 3000] -> mean of frame pairs -> [1, 1500, 128].
    enc_nodes = [
        helper.make_node("Cast", ["input_features"], ["features32"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["features32", "pairs"], ["paired"]),
        helper.make_node("ReduceMean", ["paired"], ["halved"], axes=[3], keepdims=0),
        helper.make_node("Transpose", ["halved"], ["hidden32"], perm=[0, 2, 1]),
        helper.make_node("Cast", ["hidden32"], ["last_hidden_state"], to=FT),
    ]
    enc = helper.make_graph(
        enc_nodes, "encoder",
        [helper.make_tensor_value_info("input_features", FT, [1, 128, 3000])],
        [helper.make_tensor_value_info("last_hidden_state", FT, [1, 1500, 128])],
        [const("pairs", np.array([1, 128, 1500, 2], dtype=np.int64))])
    onnx.save(helper.make_model(enc, opset_imports=[helper.make_opsetid("", 13)]),
              os.path.join(folder, "onnx", "encoder_model_fp16.onnx"))

    # Decoder.
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "L"]),
              helper.make_tensor_value_info("encoder_hidden_states", FT, [1, 1500, 128])]
    past_names = []
    for l in range(layers):
        for kind in ("decoder", "encoder"):
            for part in ("key", "value"):
                name = "past_key_values.%d.%s.%s" % (l, kind, part)
                past_names.append(name)
                inputs.append(helper.make_tensor_value_info(
                    name, FT, [1, heads, "P_%s" % kind, hs]))
    inputs.append(helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]))

    inits = [const("tok1", tok1), const("con1", con1), const("tok2", tok2), const("con2", con2),
             const("attn", attn), const("band_row", band_row),
             const("i0", np.array([0], dtype=np.int64)), const("i1", np.array([1], dtype=np.int64)),
             const("i2", np.array([2], dtype=np.int64)),
             const("rowpos", np.array([row_positions], dtype=np.int64)),
             const("maxpos", np.array(max_pos - 1, dtype=np.int64)),
             const("one", np.array(1, dtype=np.int64)),
             const("onehot_values", np.array([0.0, 1.0], dtype=np.float32)),
             const("depth", np.array(VOCAB, dtype=np.int64)),
             const("heads_hs", np.array([heads, hs], dtype=np.int64)),
             const("enc_shape", np.array([1, heads, 1500, hs], dtype=np.int64)),
             const("tile", np.array([1, heads, 1, 1], dtype=np.int64))]
    n = [
        helper.make_node("Cast", ["encoder_hidden_states"], ["enc32"], to=TensorProto.FLOAT),
        # Which row: the loudest band over the first positions of the window.
        helper.make_node("Slice", ["enc32", "i0", "rowpos", "i1"], ["head"]),
        helper.make_node("ReduceMean", ["head"], ["bands"], axes=[1], keepdims=0),
        helper.make_node("ArgMax", ["bands"], ["band"], axis=1, keepdims=0),
        helper.make_node("Gather", ["band_row", "band"], ["row"], axis=0),
        # Positions: past length + 0 .. L - 1, held to the script's length.
        helper.make_node("Shape", ["past_key_values.0.decoder.key"], ["past_shape"]),
        helper.make_node("Gather", ["past_shape", "i2"], ["past_len1"], axis=0),
        helper.make_node("Squeeze", ["past_len1", "i0"], ["past_len"]),
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Gather", ["ids_shape", "i1"], ["ids_len1"], axis=0),
        helper.make_node("Squeeze", ["ids_len1", "i0"], ["ids_len"]),
        helper.make_node("Add", ["past_len", "ids_len"], ["end_pos"]),
        helper.make_node("Range", ["past_len", "end_pos", "one"], ["pos_raw"]),
        helper.make_node("Min", ["pos_raw", "maxpos"], ["pos"]),
        # Logits: one-hot of the row's token at each position, with its logit, plus the second
        # choice.
        helper.make_node("Gather", ["tok1", "row"], ["rt1"], axis=0),
        helper.make_node("Squeeze", ["rt1", "i0"], ["rt1s"]),
        helper.make_node("Gather", ["rt1s", "pos"], ["t1"], axis=0),
        helper.make_node("Gather", ["con1", "row"], ["rc1"], axis=0),
        helper.make_node("Squeeze", ["rc1", "i0"], ["rc1s"]),
        helper.make_node("Gather", ["rc1s", "pos"], ["c1"], axis=0),
        helper.make_node("Unsqueeze", ["c1", "i1"], ["c1c"]),
        helper.make_node("OneHot", ["t1", "depth", "onehot_values"], ["h1"], axis=-1),
        helper.make_node("Mul", ["h1", "c1c"], ["l1"]),
        helper.make_node("Gather", ["tok2", "row"], ["rt2"], axis=0),
        helper.make_node("Squeeze", ["rt2", "i0"], ["rt2s"]),
        helper.make_node("Gather", ["rt2s", "pos"], ["t2"], axis=0),
        helper.make_node("Gather", ["con2", "row"], ["rc2"], axis=0),
        helper.make_node("Squeeze", ["rc2", "i0"], ["rc2s"]),
        helper.make_node("Gather", ["rc2s", "pos"], ["c2"], axis=0),
        helper.make_node("Unsqueeze", ["c2", "i1"], ["c2c"]),
        helper.make_node("OneHot", ["t2", "depth", "onehot_values"], ["h2"], axis=-1),
        helper.make_node("Mul", ["h2", "c2c"], ["l2"]),
        helper.make_node("Add", ["l1", "l2"], ["l12"]),
        helper.make_node("Unsqueeze", ["l12", "i0"], ["logits_flat" if desc.get("bad_logits") else "logits32"]),
        helper.make_node("Cast", ["logits32"], ["logits"], to=FT),
        # Cross-attention: the row's box at each position, the same for every head.
        helper.make_node("Gather", ["attn", "row"], ["ra"], axis=0),
        helper.make_node("Squeeze", ["ra", "i0"], ["ras"]),
        helper.make_node("Gather", ["ras", "pos"], ["a"], axis=0),
        helper.make_node("Unsqueeze", ["a", "i0"], ["a1"]),
        helper.make_node("Unsqueeze", ["a1", "i0"], ["a2"]),
        helper.make_node("Tile", ["a2", "tile"], ["cross32"]),
        helper.make_node("Cast", ["cross32"], ["cross"], to=FT),
        # New self-attention entries: zeros of [1, heads, L, hs] after the past ones.
        helper.make_node("Gather", ["heads_hs", "i1"], ["hs1"], axis=0),
    ]
    if desc.get("bad_logits"):
        # A broken export: the logits have a rank too many.
        n.append(helper.make_node("Unsqueeze", ["logits_flat", "i0"], ["logits32"]))
    n.append(helper.make_node("Gather", ["heads_hs", "i0"], ["heads1"], axis=0))
    n.append(helper.make_node("Concat", ["i1", "heads1", "ids_len1", "hs1"], ["new_shape"], axis=0))
    n.append(helper.make_node("ConstantOfShape", ["new_shape"], ["fresh32"],
                              value=helper.make_tensor("z", TensorProto.FLOAT, [1], [0.0])))
    n.append(helper.make_node("Cast", ["fresh32"], ["fresh"], to=FT))
    n.append(helper.make_node("ConstantOfShape", ["enc_shape"], ["enc_kv32"],
                              value=helper.make_tensor("z2", TensorProto.FLOAT, [1], [0.0])))
    n.append(helper.make_node("Cast", ["enc_kv32"], ["enc_kv"], to=FT))
    outputs = [helper.make_tensor_value_info(
        "logits", FT, [1, 1, "L", VOCAB] if desc.get("bad_logits") else [1, "L", VOCAB])]
    for l in range(layers):
        for kind in ("decoder", "encoder"):
            for part in ("key", "value"):
                past = "past_key_values.%d.%s.%s" % (l, kind, part)
                present = "present.%d.%s.%s" % (l, kind, part)
                if kind == "decoder":
                    n.append(helper.make_node("Concat", [past, "fresh"], [present], axis=2))
                else:
                    n.append(helper.make_node("Identity", ["enc_kv"], [present]))
                outputs.append(helper.make_tensor_value_info(
                    present, FT, [1, heads, "Q_%s" % kind, hs]))
    for l in range(layers):
        n.append(helper.make_node("Identity", ["cross"], ["cross_attentions.%d" % l]))
        outputs.append(helper.make_tensor_value_info(
            "cross_attentions.%d" % l, FT, [1, heads, "L", 1500]))
    dec = helper.make_graph(n, "decoder", inputs, outputs, inits)
    onnx.save(helper.make_model(dec, opset_imports=[helper.make_opsetid("", 13)]),
              os.path.join(folder, "onnx", "decoder_model_merged_fp16.onnx"))
    return word_ids


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        description = json.load(f)
    ids = build(description, sys.argv[2])
    json.dump(ids, sys.stdout)
