// Profile names as a person reads them. A scanned code may carry a name that
// looks like an existing profile but is another text: "prod" with a
// zero-width space, a byte-order mark, a soft hyphen or a right-to-left
// override in it, written in full-width or mathematical letters, or with a
// Cyrillic "о", an Armenian "օ" or a Greek omicron for the Latin "o". Saved as
// it stands it would be a second "prod" in the list, picked by mistake.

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

/** The text decomposed, without combining marks or characters that show nothing. */
function bare(text: string): string {
  return text.normalize('NFKD').replace(MARKS, '').replace(INVISIBLE, '');
}

/**
 * What a name looks like: its visible form without combining marks, each
 * character read as the one it is drawn like by the Unicode confusables data
 * (Cyrillic "о", Armenian "օ" and Greek omicron as "o", dotless "ı" as "i",
 * Cherokee "Ꭰ" as "D", "0" as "O", "m" as "rn"). Two names with one skeleton
 * are hard to tell apart on screen.
 */
export type NameSkeleton = (name: string) => string;

let loading: Promise<NameSkeleton> | undefined;

/**
 * The skeleton of names. Its table of look-alikes is loaded on first use, not
 * with the page; a failed load is tried again on the next call.
 */
export function loadNameSkeleton(): Promise<NameSkeleton> {
  loading ??= import('./confusables').then(
    ({ PROTOTYPES }) => {
      const table = new Map<number, string>();
      for (const [prototype, list] of PROTOTYPES) {
        let code = 0;
        for (const step of list.split(' ')) {
          code += parseInt(step, 36);
          table.set(code, prototype);
        }
      }
      return (name: string) => {
        let out = '';
        for (const c of bare(visibleName(name))) out += table.get(c.codePointAt(0)!) ?? c;
        return bare(out);
      };
    },
    (e: unknown) => {
      loading = undefined;
      throw e;
    }
  );
  return loading;
}
