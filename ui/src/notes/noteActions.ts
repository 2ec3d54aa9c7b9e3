// The note list's way in until it imports the owner's actions itself.
export { archiveNote, moveNote, renameNote, setNotePinned, unarchiveNote, UNTITLED_NOTE } from '../state/notes';
