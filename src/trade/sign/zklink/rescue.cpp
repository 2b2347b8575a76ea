/*
 * Hashes field elements with the Rescue permutation and turns byte strings into the elements to
 * hash. On first use the hex constants above the functions are parsed and put into Montgomery
 * form, and every later permutation reads that one shared table. The sponge adds its inputs two at
 * a time into a state of three elements and permutes after each pair; the third element is changed
 * by the permutation alone. Bit packing is independent of the table and yields elements in the
 * form the sponge takes. Apart from the table, which is constant once built, no state outlives a
 * call.
 */
#include "trade/sign/zklink/rescue.h"

#include <cstdint>
#include <string_view>

namespace {

// The round constants of zkLink's parameters (franklin-crypto's
// Bn256RescueParams::new_checked_2_into_1): Blake2s-256 under the
// personalization "Rescue_f" of the 64-byte group-hash block
// "096b36a5…d5b42df0" and a big-endian 32-bit counter, each digest read
// little-endian and kept when it is a nonzero value below r, until 135 are
// kept (the counter reaches 725). Written here big-endian, three a round.
constexpr std::string_view kRoundConstants[135] = {
    // added before the first S-box
    "2e827c42545887ff44c8e94bc429a6b9fba992c691596d3e97216a720f7b48ac",
    "03c75f89abe4ca0baf0d7fa782a1c0b7d06953671bbbf7de43257c6dc6e54dca",
    "19774ac9566bf383567f7362d1c8e62d4bba886dec26174637c734be0df06cc0",
    // after S-box 1 (x^(1/5))
    "043d62d812dac074cba7666e4e024bd24b52084db7832ba740cf341f0be88470",
    "04e8b099362f0cbf4e86b5ab59b734df49286bf95a0493af4d222847faf89051",
    "07e7156a711c0dce97e1bf3c92c66869fc8387c3ba93baabdeb7935e9229ef94",
    // after S-box 2 (x^5)
    "1d4418eb293b45bcefea1ab6c2e25773ff151b61e1c717d50bb7cbe1317dc565",
    "02cf0956c2566ed0c0483b06b6a17debcdebf16c0858597850bce1a4d10a525c",
    "0faa7ae09629bdacd212b1450943445a93ab4e10559a901fb33ff8ead7ded122",
    // after S-box 3 (x^(1/5))
    "1020d9f9e31ac33accebdb8e7127dfa69f0cb13d16cea22c2afa39189b8eebc9",
    "0a686243a889e0adc19b413a6882897dd0d13fb983e3a6fe355beff21a91d184",
    "1c83e8b36d64cc64756872d4c714124768390d6aacee13e616f8eebe854ef9eb",
    // after S-box 4 (x^5)
    "2c24954fe8789a1dc0e4612d12d96b278d3eefd1015a7adb9a1d94bf8575f418",
    "113b0d59035669b65c2bc5cf6d4dfccbfaf068a8324713b8cb287728eea9fb09",
    "1eda7697977e5ff6d190473db97c8129c24a01410747a5953d01ae41f1201fa8",
    // after S-box 5 (x^(1/5))
    "06336fa6da86fea1244edba9a602817992db494e8ee4cd1cdd5cef1e31a457ee",
    "1cbb120a8d2384f98b5f7dde5c2d9a46c74f3f8f077447275a97feb851e923af",
    "292a5b37425d93e01103d182e196c91f6a78de6fc8706045ffbe5e3b4113c475",
    // after S-box 6 (x^5)
    "147729a654c70dfd83d0d6734d4eb1a28d5fe971f8fe4b04a923d38611b2ba51",
    "11c91cdf81970c31ae841646c8c8af01b5c86f8c553b92432c04375882981f74",
    "0833bdaf9311d54b95fab90c3bda39f93a0489121a83da532041a2fa49802fd6",
    // after S-box 7 (x^(1/5))
    "24c823de84f3c92052667494f19b36bccbd5dfe3c9d9eee699cd820a4eec27f8",
    "2d5e9c028e0d90fbcfcada03edba08a87b08d6ea24850406bf193d370664d429",
    "262a0fb1764ca2a69d54f9587e87736f9f7900eb83de841a3baec1956b7bdc69",
    // after S-box 8 (x^5)
    "303b15e35ddb721b8876809e847b8412da4211826fd5442bf4380ea05a01d3fe",
    "0dad6859822f688dfcd68b0ccc95263884c135210cc7ba2aced542d618cc877f",
    "20fb16de97d6fe9025d6e57d1aca4015f8938eed24d309ea45c53a1e44c822e0",
    // after S-box 9 (x^(1/5))
    "290804f3f5d08d175efb5f4610aea2f6312cc0fd813a2158ebc8d39383d6bd99",
    "14182199a12b196fbed8b6c03136354f72d6cb908e35f38977551ed9a396d271",
    "2c23201a5e1e868b224b41ca808f5213bfffe29ac83fbed477032770d188ead5",
    // after S-box 10 (x^5)
    "0fa4cadd5eb82dac3aa145b52f72f6e557c728e7b0d6550329cbdbf7803e9291",
    "0aa69f987c5d7d59551d8d8149018abcfd349fef82883c4c828fc9c8f7d57d3a",
    "2ae7aeee1710fac62f0f7b8fc31bf22e602656e8f4d201d02f45bb5c5a9ea2a7",
    // after S-box 11 (x^(1/5))
    "17efbf28294d5f6318a7caede8d58ff01a0283488eaa32534391d65432525a47",
    "07d52d080d752529f8bc16e68936c05458b013fd3a2c3ec70c98771efc01b36e",
    "09323e13b19f985d0d1a795b1918a7700eb222bb8ebbe4da30187e28036b96e9",
    // after S-box 12 (x^5)
    "241e50fb623a7713097a5f45814cd09148c1b678f51d0b3a3bb84fde2bb12cb2",
    "2ab7da957ae223437ba66e5fd9bef4ee6630e154bd0358a5f3a2062b6c6fb861",
    "128bc77708c998f8fb3cdab49464c1077be69b8d369ea861d1385a6b2691ecab",
    // after S-box 13 (x^(1/5))
    "179ee05447dcf2089971a88243ef7a0ed779d91b1ee62012e15575e6e1b3c5b4",
    "2b14779395dabf0e13b20f90540f25a7bbf056cf3c68f2cc1e9bafe3bc1220a9",
    "27b3090f24d3ec29af7f58bf923f8a131b3c9b21ea57884828d5fedd3dec311c",
    // after S-box 14 (x^5)
    "219b7eb539cd8f5e783a1fc07048fce9eb83d1cdc0d3493fc09e56e23348f98f",
    "075941e54effafe29b8a0836ceff2c7f11da4b7932d5a9d779cb2e5a3e2da771",
    "13db5be2a23de171268477b3c246848d6b40906465a8c1a1a8ac4c5e937fe621",
    // after S-box 15 (x^(1/5))
    "086ffc0ed3c8a41b5b882b7982faf2b8f423f8df34d5efc85dd0d387e8cebe44",
    "0bae52cf7553fbcb400ac145ca8062a86bbc982784c9f3a3d8a2dd6b29b5306e",
    "0c5d0c9822e8064b4764dbaa71ecb67a574ab7be3c3034b61b09c3c9dbda5c12",
    // after S-box 16 (x^5)
    "09324dbb4fa19d86b4548778edb2ff17d9d1d82fbd47bcde9e4d8bb0c2719809",
    "241d32c2e6a3c0d62c86a8400eb318ea48649f6ae8898f7eaca220cadb16fcb0",
    "03b43fcc68db6c0303155b6ab0bc2dd97120e5f714df7fc91ba125d963ab2482",
    // after S-box 17 (x^(1/5))
    "0a8381ff49e2715755131c98a26a277f7107e89d2dae8b0e78fe4e977b9aee8d",
    "249a4becebe8221baa207413a79a67933d620d64dfbbdc7ce5d34827bfe0b2ad",
    "16bb4dafd6d3a0ad48deb10cc96f1e0e39a85226fb82c7ecd4a469f8c651ea2a",
    // after S-box 18 (x^5)
    "2571b13b8139341cfbfdfb35331a243e124cf54c7e301dab4221d661efaa3b8a",
    "1f082b11fd4514d0dbebadb200384adff84b6d786527f842e5f97307b7a3f66d",
    "12b36359c0b3a84656219c6d450a88e9732a6a776a570673a5229918c5bef10a",
    // after S-box 19 (x^(1/5))
    "22fa7160d8e1135bd5181d3e2d761f7fd45c042ad4f0d9e60c6df50759afb82f",
    "1c3fba7f717ffa81059e88c6bb9d4489aed9600e8ba037bf522e1b45384d8c70",
    "1c56fd26e55afa44f2fc6d8f2d508a06676ac05614df9b175da02ece31040d88",
    // after S-box 20 (x^5)
    "1df86d2ebe9bd9074b9e857c5d2f746ab70629c22c213c91fa51ff1bd174b475",
    "0c3cee4e1a0d78b7e1508406a11515d2f8db2124486e260f13255fe4c43df747",
    "2067e59f65bbdd4f072c4a1f15c5d417547cec2fb50ac7cf669e767239575ffc",
    // after S-box 21 (x^(1/5))
    "2ef209879e17db4b4270b59c29a5f894a2711b4e29e1ee82ce24796873590e68",
    "274fd928d6080deb05be861c58972b786c99736442c34bae4fb7a5cc4d947eb4",
    "11979c252ae6ac6c9640e6760af80b50e958b09e921dd03e6389ca890891c913",
    // after S-box 22 (x^5)
    "267082663cdcd184ed30a3f2b6c9e0301a9ead5f52b497c793f2eba170ef54e0",
    "2d0667da81aea5237be170fecf619ded19b841e3471b9b80a20d19be17981d43",
    "2815464fcc9566a3a53a180d6fb8d7c028ea90eacdfc0df2ac71f518ab79a617",
    // after S-box 23 (x^(1/5))
    "0bd5a8700ca30de6f9f760e74c6930744fc206d27b4d2ee35d0a2f0e1130deb2",
    "18a10c4f55b6311dbbd44ee961ed0dda628c3ebfb2098f4b9098f28e8899bb23",
    "28a57a4a66f72150f1b61e47dc04124db7f88ccbcbe852f8d95529ac4ada28bf",
    // after S-box 24 (x^5)
    "160e287a5ab0869feb86b55a1754d8978824d2ddf9fb3432feb24196e64e6507",
    "1f8d9bc1be9bb169c4f2e882ec0a52c0a11bd7a01eaf65cc47334ebb6afbca12",
    "29c392cab71cfb9692295ed3b56bef36cb4d6a636cf2158e968cfd1a854a302c",
    // after S-box 25 (x^(1/5))
    "0cf1c91a22e683c1443881d104fdde8161ee66bcb468a667e511dbe0f492293c",
    "2ae4874d96c7c84a3d9f6926340abdf1e31555d4f504e9a06dbbcafb211069c7",
    "02b0ad5c08cb10395d2d12674834ae08be8e20d512d258c054f90164db4a6572",
    // after S-box 26 (x^5)
    "0a497b74786056ba4335749abebdc9ed22dfcf8fc5a425b7496bf1acedd86110",
    "29d3c40517092e92ead3e510ca0855c1620d5f9152d5d524c43ab0fb5d3d855b",
    "1205185af96147aa3e3d7ab586c0998006ff5265952071f893b508544b13c7f5",
    // after S-box 27 (x^(1/5))
    "10cfeadc8cd3196a08c0624e279c9b4a46755f161bc914764f97a8319515191e",
    "27792e3c522f9f78a9296d9172207a644856f607df91603b9dba0f63d64d4f04",
    "276c221946ed59247fccd06f4f2b8e1c075d7ba2f1199ac1009b2637ba7e95ba",
    // after S-box 28 (x^5)
    "07f97f0b29d227dc5e467417682e604012474e29195ddb2995935933e2c145c3",
    "23999e25e79086ed8a533932ad49da9406acf7aa488b9457967301514560af54",
    "23c70014ae1555c31bcedbb718e6da69897d74d8cfe000e094f8b670642f7ab7",
    // after S-box 29 (x^(1/5))
    "2af92d6b81674d250c6f66621bbd9f8b4449a21c18ffefd9032b07880433a60d",
    "1baabd1b5e38855f595d16ea11cc2827e8586c7ce0a50ab7e318b093da5b4984",
    "2d49d4ed96f91184e58a897daf48902b1c96ad68b7799931364512646346ad82",
    // after S-box 30 (x^5)
    "0241072649eb7fc60f4214df7d6fd80048d8bf97419453c26c5d3f576a46046a",
    "12adde3c8f4411488d475eb14245393580080fadb544369c91a284362da953f5",
    "2d9ce38e088cc3d8e5d783d78ef557ac3f6b29c5552572808d2eef43342f9077",
    // after S-box 31 (x^(1/5))
    "1d96452671994e1602a77c6a6268ffd7ccdbf39e527d19642dca86dfb1769085",
    "01da79fbce33ec6ddae14375559290f36db35163021169b08c68318cf351df2d",
    "2b9589381bf636ca778f7d40335fb169fb7e7957afd8c54ba4bb66bb89d7efce",
    // after S-box 32 (x^5)
    "15438d653cefa32fbc3fbccdc3da2abc063d75aee95f4b9ab822db035f34161c",
    "11a38e9b2f0a2f8230820ac0a75846c828e8556b2d4bb0c719e8689c6cb2d742",
    "20aebd8eaa2ba10c40c2039f5278de49cea826c250b75f315f7cca82fe1bcccf",
    // after S-box 33 (x^(1/5))
    "2805f77ba0f90bfbf214effe5faa7f9a3bee2eb6f19719360aec0e609cdddbb7",
    "1f35fd366f894caebdfb7aecc3a471d014d524aa6274bf7dd7c98703f632b7f1",
    "1138a44eb81c2ded4d764b2d8126f9eced927c29716e8a23a18d268ff3e364bd",
    // after S-box 34 (x^5)
    "09ea16c15205adf61033488bdb59d17e7613f90d39f6e4b7a97dea7792068575",
    "18642ea66de5b1efd1682e8a5da2e030f97ac8e9d28a8fec9fcac2acf123ad5a",
    "2d00b31b568c5b7305df5d853097ea0a780034e5446db453b433e078cf806ce9",
    // after S-box 35 (x^(1/5))
    "0bdbdb7dbc5f742e40459e321270221c3ac0fe765e18d1c83c1f12e0e4276ab0",
    "27f0f1e9106b61d0a6be2bce5e1e395a1c3fa169bee228839ccbe21ffeec9685",
    "19a6c9fc9430f3f39ad62e3b6faba355d314bf5c9be58315bd73b94454058983",
    // after S-box 36 (x^5)
    "0117d38e94416d29bdabf94450b5681f7604b17937f1b24d3d18baf5cd2913b3",
    "0561af313be692a3b6bab41cbf3ba2ddbe27bc1c4107a602cd7b74924e4fcbe5",
    "17e0bf6748e4591533d3bf82f29eda7c8c23e1b13fb5359576e83983bc7ffd51",
    // after S-box 37 (x^(1/5))
    "20301abe834d1352fb22a83575e37310b971ff87fd5f8b7c3e4a60e52d77e2bd",
    "2af84be1a167caccf34fe68d6912d28286bc97ef1f595cff131378dbd2e554ce",
    "05ea371f188b0d76868773b89838cc899891790098888b0961cad2561c40306f",
    // after S-box 38 (x^5)
    "0cf6ce4d9373be9539fb4421ad10b683aee4924adbe827286f4ceac1e4c67842",
    "0aca25eb78a73109d86dff873e22f32df2b16ba89976521eb602ff31b48ce6a3",
    "1377ac6a61a13e8b5d0b03956cf32d499907a6664bfeea10199d8b7642e5234f",
    // after S-box 39 (x^(1/5))
    "0117c5b7fed49913c1a4a3b0359c1ffd893a39896dd85c08628455025e36643a",
    "1f51935bcdc7c51b8f74a335bebaef3ae69e06b0db01351c62954a15d1e4096b",
    "2817ee19e12e7566c4221c3527563f333ce95085a67b2fc524fd426b9ec131d7",
    // after S-box 40 (x^5)
    "0959c2acc31d5651446cec07dcadb4a07eed276dbb9df45c02389d974e1c4373",
    "0312c8f6f38ee402392f6afa130b34a4a27ccf79495043dc24a1f4bb8b09d602",
    "27cf6996f2db864b41af1ee4dc87a9a51e3b1c4433ccb2e76d4e86de1d2b209c",
    // after S-box 41 (x^(1/5))
    "0c9b46ee380ed1497bb40a2400f32552a4e9ef8f8ca2caa54e41af45801fe0bb",
    "25c787129ae25108aead79cc75d304f15e23f1e5bf774f975680691966813e99",
    "0e1982f2eaff67328c5d8437f91432be5f546c3db83a3b3d346529120907f99f",
    // after S-box 42 (x^5)
    "2d3d5fc23723cf7eb9bfa2049585623029ca9759728046840123dffe86f6e950",
    "06befe53a900cdcc215e89b77b6d51d72486c5273b2ae704ca10acc3c4c22351",
    "0345abcbd6380b14a5938f4346683fae5749c1c6934444e75cdf7300c90e8e69",
    // after S-box 43 (x^(1/5))
    "04826ffdef990240d507d26e2789d095729bc9a0a94508d261c36fe53a549bee",
    "1d6dfc9dcf49c371996f6bdf2d2ec503d2b0b4b0775bfce0d988ac99c94178fc",
    "184d027e3c7bdb1f245ef2f98b2b1adf4cd54b54cbdd4fb2b2f9d8342d647b52",
    // after S-box 44 (x^5)
    "2062808e98d02369b3360b737d446985455e0a93155a0eec12376048d61650de",
    "2de847a34da34f6c41d66683572814b1e70c66deafe51b0bf949abde45b9b646",
    "164ed456b62365fbf715619f80da62933b86aed7522914928a7cfdc1ba3d7645",
};

// The MDS matrix of the same parameters, row by row: a Cauchy matrix of
// ChaCha draws seeded from the Blake2s digest under "ResM0003", the first tag
// that gives one without eigenvalues for rate 2, capacity 1 over BN254.
constexpr std::string_view kMds[9] = {
    "2bec9c48301bdaaad9c72a3d8c4d363ac8be8189ccea49a4c0bd8c37d1c6b3e3",
    "1f069c8a0ff22a1e62469e5f812fe7aca34de4c88515d84c9a1af9e21f5121a8",
    "0d5365c702a1d156ecb069c1a5b6f3fefa94d552d01f19e0cea4ba91e4537c0b",
    "1e4038a58dfdab6147e951763747a13f5e5599737bfa3c30d4548a366740959e",
    "07cf3d4093243419a52e08fa9416458849e98b266a981933f96649f53f7824e3",
    "116b9e8295f0086e020f035edc4ec2b5e65187597edb3d37de19589968b8d95a",
    "1e2a87b6b95d6c53a4ef91c0f455ebda2d3b80bff560df8afc804813c15542fb",
    "16e10361cbf35fe8e9c30527df038594e611b03897f65996a6986e51cfe3a96b",
    "1c794b13d4b66d9883849539f556b020117666918dae1210cc4c713c4137c980",
};

// Tied to the table size: one group of three constants before the first S-box and one after each
// of the 2 · 22 = 44 S-boxes makes 3 · 45 = 135. A larger count here would read past the
// constants.
constexpr int kRounds = 22;  // each round is an x^(1/5) S-box and an x^5 S-box

// Reads the digits from the most significant down, moving the value up four bits before each one:
// "1f" gives 1, then 1 · 16 + 15 = 31. Sixty-four digits fill the four limbs exactly; with more,
// the leading ones would be shifted out. An empty string gives 0.
U256 parse_be_hex(std::string_view hex) {
  U256 v{};
  for (char c : hex) {
    // Digits must be 0-9 or lower-case a-f. Nothing is checked, and an upper-case letter would
    // give a wrong value, not an error.
    const std::uint64_t digit = c <= '9' ? c - '0' : c - 'a' + 10;
    // From the top limb down, so that each limb takes the upper four bits of its lower neighbour
    // before that neighbour is shifted itself. Going upwards would carry bits that had already
    // moved.
    for (int i = 3; i > 0; --i) v[i] = (v[i] << 4) | (v[i - 1] >> 60);
    v[0] = (v[0] << 4) | digit;
  }
  return v;
}

// The constants as field elements in Montgomery form, so that the permutation needs no conversion
// of its own. Both arrays are flat: constant group g starts at 3 · g and matrix row r at 3 · r.
struct Tables {
  Fr constants[135];
  Fr mds[9];
  Tables() {
    // fr_from_u256 expects a plain integer below r, so each literal in both lists has to be below
    // the modulus.
    for (int i = 0; i < 135; ++i) constants[i] = fr_from_u256(parse_be_hex(kRoundConstants[i]));
    for (int i = 0; i < 9; ++i) mds[i] = fr_from_u256(parse_be_hex(kMds[i]));
  }
};

// Built by the first caller; C++ makes other threads that arrive meanwhile wait for the static to
// be complete. After that it is only read, so concurrent hashes can share it without a lock.
const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

// Permutes the state in place: a first addition of constants, then 44 half rounds of S-box, matrix
// product and constants. The order of these steps is part of the hash, and swapping any two
// changes the results. Each call takes 3 · 22 = 66 fifth roots, which dominate its cost.
void rescue_permute(RescueState& state) {
  const Tables& t = tables();
  // Group 0 goes in before any S-box; the loop below therefore starts with group 1.
  for (int i = 0; i < 3; ++i) state[i] = fr_add(state[i], t.constants[i]);
  for (int half = 0; half < 2 * kRounds; ++half) {
    // Even halves take the fifth root and odd ones the fifth power, so a round begins with the
    // root. Each element is mapped on its own, which is why this can be done in place while the
    // matrix step cannot.
    for (Fr& x : state) x = (half & 1) ? fr_pow5(x) : fr_root5(x);
    // Half 0 uses constants 3 to 5, and the last one, half 43, uses 132 to 134, the end of the
    // array.
    const Fr* c = t.constants + 3 * (half + 1);
    // A separate result is needed because each row reads all three old elements; writing into the
    // state directly would feed new values into the later rows.
    RescueState next;
    for (int row = 0; row < 3; ++row) {
      const Fr* m = t.mds + 3 * row;
      // Row times state plus the row's constant. The constant comes after the mixing, so it enters
      // the next S-box unmixed.
      next[row] = fr_add(fr_add(fr_mul(state[0], m[0]), fr_mul(state[1], m[1])),
                         fr_add(fr_mul(state[2], m[2]), c[row]));
    }
    state = next;
  }
}

// Absorbs n elements in ceil(n / 2) permutations and returns all three state elements, the third
// included. With n = 0 no input is read and no permutation runs, so the result is three zeros.
RescueState rescue_sponge(const Fr* inputs, std::size_t n) {
  // The third element starts as the input count, which keeps padded and unpadded inputs apart: {a}
  // is padded to the same pair as {a, 1}, but they start from 1 and 2.
  RescueState state = {fr_zero(), fr_zero(), fr_from_u64(n)};
  for (std::size_t i = 0; i < n; i += 2) {
    // Inputs are added to the state, not written over it, so each pair builds on the result of the
    // pairs before it.
    state[0] = fr_add(state[0], inputs[i]);
    // Only an odd n needs padding, and only in its last pair: with n = 3 the second pass adds
    // inputs[2] and 1. The bound check also keeps the read inside the array.
    state[1] = fr_add(state[1], i + 1 < n ? inputs[i + 1] : fr_one());  // the padding is ones
    rescue_permute(state);
  }
  return state;
}

// Cuts a bit string into groups of 253 and makes one element of each. Bits are taken from the top
// of each byte down, but fill the element from its lowest bit up: a first byte 0x80 sets the value
// 1, a first byte 0x01 the value 128. `out` needs room for `capacity` elements, and the return
// value is the number written.
std::size_t pack_bits_into_elements(const unsigned char* bytes, std::size_t n, std::size_t total_bits, Fr* out,
                                    std::size_t capacity) {
  // r lies between 2^253 and 2^254, so a 253-bit value is always below it, while one of 254 bits
  // might not be.
  constexpr std::size_t kBits = 253;  // the field's capacity: every group is below r
  // Rounded up, so a partial last group gets an element too: 506 bits give 2, 512 bits give 3, and
  // 0 bits give none.
  const std::size_t count = (total_bits + kBits - 1) / kBits;
  std::size_t written = 0;
  // Stops at whichever is smaller, the count or the capacity; groups that do not fit are left out
  // without an error.
  for (std::size_t e = 0; e < count && e < capacity; ++e) {
    U256 v{};
    const std::size_t first = e * kBits;
    // `total_bits` sets only the number of elements; the reading itself is bounded by the n bytes
    // given. Positions past their end stay zero, so a short last group is filled up with zeros at
    // its high end.
    for (std::size_t p = 0; p < kBits && first + p < 8 * n; ++p) {
      // Groups do not align with bytes: element 1 starts at bit 253, which is byte 31 shifted
      // right by 7 - 5 = 2. The position p restarts at 0 for each element and reaches 252 at most,
      // so p / 64 stays within the four limbs.
      const std::size_t bit = first + p;
      if ((bytes[bit / 8] >> (7 - bit % 8)) & 1) v[p / 64] |= std::uint64_t{1} << (p % 64);
    }
    // The group is a plain integer until here; this call puts it into the Montgomery form that the
    // field functions and the sponge work on.
    out[written++] = fr_from_u256(v);
  }
  return written;
}
