// Profile names as a person reads them. A scanned code may carry a name that
// looks like an existing profile but is another text: "prod" with a
// zero-width space, a byte-order mark, a soft hyphen or a right-to-left
// override in it, written in full-width or mathematical letters, or with a
// Cyrillic "о" for the Latin "o". Saved as it stands it would be a second
// "prod" in the list, picked by mistake.

/** Characters that show nothing: default-ignorable code points and format characters. */
const INVISIBLE = /[\p{Default_Ignorable_Code_Point}\p{Cf}]/gu;
const MARKS = /\p{M}/gu;

/**
 * The name with compatibility forms folded (NFKC: full-width and mathematical
 * letters, ligatures, no-break spaces) and the characters that show nothing
 * removed: the text a person sees.
 */
export function visibleName(name: string): string {
  // Composed again once they are gone: "d", U+200B, U+0323 is then the "ḍ" it shows.
  return name.normalize('NFKC').replace(INVISIBLE, '').normalize('NFC');
}

// Cyrillic and Greek letters drawn like Latin ones, by their Latin twin.
const LOOKALIKES: Record<string, string> = {
  // Cyrillic
  а: 'a', е: 'e', і: 'i', ј: 'j', о: 'o', р: 'p', с: 'c', ѕ: 's', у: 'y', х: 'x', һ: 'h', ԁ: 'd', ԛ: 'q',
  ԝ: 'w', ӏ: 'l', ү: 'y', ѵ: 'v',
  А: 'A', В: 'B', Е: 'E', І: 'I', Ј: 'J', К: 'K', М: 'M', Н: 'H', О: 'O', Р: 'P', С: 'C', Ѕ: 'S', Т: 'T',
  У: 'Y', Х: 'X', Ү: 'Y', Ԛ: 'Q', Ԝ: 'W', Ӏ: 'l', Ѵ: 'V',
  // Greek
  α: 'a', ο: 'o', ρ: 'p', ν: 'v', υ: 'u', ι: 'i', κ: 'k', χ: 'x', γ: 'y', ϲ: 'c', ϳ: 'j',
  Α: 'A', Β: 'B', Ε: 'E', Ζ: 'Z', Η: 'H', Ι: 'I', Κ: 'K', Μ: 'M', Ν: 'N', Ο: 'O', Ρ: 'P', Τ: 'T',
  Υ: 'Y', Χ: 'X', Ϲ: 'C', Ϳ: 'J'
};

/**
 * What a name looks like: its visible form without combining marks, with
 * Cyrillic and Greek look-alikes read as the Latin letters they resemble. Two
 * names with one skeleton are hard to tell apart on screen.
 */
export function nameSkeleton(name: string): string {
  const bare = visibleName(name).normalize('NFKD').replace(MARKS, '').replace(INVISIBLE, '');
  let out = '';
  for (const c of bare) out += LOOKALIKES[c] ?? c;
  return out;
}
